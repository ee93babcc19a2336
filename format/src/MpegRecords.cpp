// Record types of the MPEG decoder: frame header, decode control block and
// CRC accumulator.
#include "caskel/MpegDecoder.h"

std::uint16_t Crc16::checksum() {
    const std::uint16_t value = crc;
    crc = 0xFFFF;
    return value;
}

int Header::frequency(int code) {
    return code >= 0 && code < 3 ? frequencies[code] : 0;
}

int Header::checksum_ok() {
    if (!crc) return 0;
    return crc->checksum() == checksum ? 1 : 0;
}

bool Header::Decode(std::uint32_t word, int frameBytes) {
    const std::uint32_t sync = word >> 21;          // 11 bits, all set
    const std::uint32_t version = word >> 19 & 3;   // 3 = MPEG-1
    const std::uint32_t layerBits = word >> 17 & 3; // 1 = Layer III
    const int bitrate = int(word >> 12 & 15);
    const int rate = int(word >> 10 & 3);
    // Free format (index 0) has no frame size to derive slots from, and
    // index 15 and rate code 3 are reserved.
    if (sync != 0x7FF || version != 3 || layerBits != 1 || bitrate == 0 || bitrate == 15 ||
        rate == 3)
        return false;
    h_layer = 3;
    h_protection_bit = int(word >> 16 & 1);
    h_bitrate_index = bitrate;
    h_sample_frequency = rate;
    h_padding_bit = int(word >> 9 & 1);
    h_mode = int(word >> 6 & 3);
    h_mode_extension = int(word >> 4 & 3);
    h_copyright = int(word >> 3 & 1);
    h_original = int(word >> 2 & 1);
    // Layer III codes all 32 subbands; intensity stereo is signalled per
    // scale-factor band, so there is no subband bound.
    h_number_of_subbands = 32;
    h_intensity_stereo_bound = 0;
    // Main-data bytes: the frame less its 4-byte header, the 2-byte CRC when
    // present and the side information (17 bytes mono, 32 bytes otherwise).
    const int sideInfo = h_mode == kSingleChannel ? 17 : 32;
    h_slots = frameBytes - 4 - (checksums() ? 2 : 0) - sideInfo;
    if (h_slots < 0) h_slots = 0;
    return true;
}
