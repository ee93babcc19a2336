#pragma once
// The MPEG audio decoder behind CMP3Format: its record types and the four
// operations the format class uses (open a stream, read the first frame
// header, count frames, decode a range of sample frames into 16-bit
// interleaved PCM). The decoder itself is replaceable: CMP3Format talks only
// to MpegDecoder, and MakeMpg123Decoder gives the one over libmpg123.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "caskel/AudioFormat.h"

// CRC-16 accumulator of a frame (ISO/IEC 11172-3 protection word).
class CASKEL_API Crc16 {
public:
    Crc16() = default;
    Crc16(const Crc16&) = default;
    Crc16& operator=(const Crc16&) = default;
    // The accumulated value; the accumulator starts again at 0xFFFF.
    std::uint16_t checksum();

    std::uint16_t crc = 0xFFFF;
};

// One MPEG-1 audio frame header, field by field as ISO/IEC 11172-3 lays it
// out, filled by the decoder's read of the first frame.
class CASKEL_API Header {
public:
    Header() = default;
    ~Header() = default;
    Header(const Header&) = delete;
    Header& operator=(const Header&) = delete;

    // Fills the fields from the 32-bit header word (sync bits first) and the
    // frame's size in bytes; false when the word is not an MPEG-1 audio
    // header this class can describe.
    bool Decode(std::uint32_t word, int frameBytes);

    int layer() const { return h_layer; }
    int bitrate_index() const { return h_bitrate_index; }
    int padding() const { return h_padding_bit; }
    int mode_extension() const { return h_mode_extension; }
    int mode() const { return h_mode; }
    int sample_frequency() const { return h_sample_frequency; }
    int number_of_subbands() const { return h_number_of_subbands; }
    int intensity_stereo_bound() const { return h_intensity_stereo_bound; }
    int copyright() const { return h_copyright; }
    int original() const { return h_original; }
    int slots() const { return h_slots; }
    // 1 when a CRC word follows the header (protection bit 0).
    int checksums() const { return h_protection_bit == 0 ? 1 : 0; }
    // Sampling rate of this frame, in Hz.
    int frequency() const { return frequency(h_sample_frequency); }
    // Sampling rate of a frequency code (0..2), in Hz; 0 for other codes.
    static int frequency(int code);
    // 1 when the accumulated CRC equals the stored checksum; resets the
    // accumulator. 0 without an accumulator.
    int checksum_ok();

    // Mode code of single-channel frames.
    static constexpr int kSingleChannel = 3;
    static constexpr int frequencies[3] = {44100, 48000, 32000};

    int h_layer = 0;
    int h_protection_bit = 1;
    int h_bitrate_index = 0;
    int h_padding_bit = 0;
    int h_mode_extension = 0;
    int h_mode = 0;
    int h_sample_frequency = 0;
    int h_number_of_subbands = 0;
    int h_intensity_stereo_bound = 0;
    int h_copyright = 0;
    int h_original = 0;
    std::unique_ptr<Crc16> crc;
    std::uint16_t checksum = 0;
    int h_slots = 0;
};

// Control block of a decode: stop/done flags, seek requests and the range of
// sample frames to decode (end inclusive).
class CASKEL_API Args {
public:
    Args() = default;
    Args(const Args&) = default;
    Args& operator=(const Args&) = default;
    virtual ~Args() = default;

    void set_stop(int v) { stop = v; }
    void set_done(int v) { done = v; }
    void set_desired_position(int v) { desired_position = v; }
    void set_position_change(int v) { position_change = v; }
    int stop_query() const { return stop; }
    int done_query() const { return done; }
    int desired_position_query() const { return desired_position; }
    int position_change_query() const { return position_change; }
    void SetDecodingRange(long start, long end) {
        range_start = std::int32_t(start);
        range_end = std::int32_t(end);
    }

    std::int32_t leading = 0;
    std::int32_t desired_position = 0;
    std::int32_t position_change = 0;
    std::int32_t stop = 0;
    std::int32_t done = 0;
    std::int32_t range_start = 0;
    std::int32_t range_end = 0;
};

// An open MPEG bit stream; made by MpegDecoder::OpenStream, closed when
// destroyed.
class CASKEL_API Ibitstream {
public:
    virtual ~Ibitstream() = default;
};

// What a decode receives. output must hold outputFrames frames of
// `channels` 16-bit samples; frames past it are never written.
struct CASKEL_API MpegDecodeRecord {
    Args args;
    std::int16_t* output = nullptr;
    Ibitstream* stream = nullptr;
    Header* header = nullptr;
    std::int32_t values[3] = {0, 0, 0};
    std::int32_t flags[2] = {0, 1};
    // Frames the output buffer holds, and samples per frame in it (1 or 2).
    std::int64_t outputFrames = 0;
    int channels = 0;
};

class CASKEL_API MpegDecoder {
public:
    virtual ~MpegDecoder() = default;
    // Opens path as a bit stream; null when it cannot be read.
    virtual std::unique_ptr<Ibitstream> OpenStream(const std::string& path) = 0;
    // Opens bytes held in memory as a bit stream; they must outlive it. Null
    // from a decoder that reads files only.
    virtual std::unique_ptr<Ibitstream> OpenMemory(std::span<const std::uint8_t> /*bytes*/) {
        return nullptr;
    }
    // Finds the first frame header and fills header; false when there is
    // none or it is not an MPEG-1 Layer III header.
    virtual bool read_header(Ibitstream& stream, Header& header) = 0;
    // Number of audio frames in the stream (an info frame is not audio).
    virtual long max_number_of_frames(Ibitstream& stream) = 0;
    // Decodes the record's range of sample frames into its output buffer,
    // the first frame of the range at the start. Frames the stream does not
    // have are left as they were. Returns the frames written.
    virtual long maplay(MpegDecodeRecord& record) = 0;
};

// The decoder over libmpg123. Frames are decoded as they are stored: the
// encoder's delay and padding are part of the decoded stream, so every
// audio frame gives 1152 sample frames.
CASKEL_API std::shared_ptr<MpegDecoder> MakeMpg123Decoder();
