/*
 * Reads a standard MIDI file of type 0 or 1 and gives each channel message its time in seconds.
 * ReadMidiFile checks the path and size and loads the bytes. ParseMidiFile checks the header and
 * hands each MTrk chunk to ReadTrack, which collects tick-stamped events and tempo changes. The
 * tracks are then merged by tick and their ticks converted to seconds through the tempo map or the
 * SMPTE rate. Any error stops the parse, leaves a message in `error` and returns nullopt.
 */
#include "MidiFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

namespace pellam {

namespace {

constexpr std::size_t kMaxFileBytes = 64u << 20;

// A bounds-checked cursor: reading past end returns 0 and clears ok, which stays cleared, so
// callers can check ok once after a group of reads.
struct Reader {
    const std::uint8_t* p;
    const std::uint8_t* end;
    bool ok = true;

    std::uint32_t Byte() {
        if (p >= end) {
            ok = false;
            return 0;
        }
        return *p++;
    }
    std::uint32_t Be(int bytes) {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = v << 8 | Byte();
        return v;
    }
    // A variable-length quantity: at most four bytes.
    std::uint32_t Vlq() {
        // Seven bits a byte, with the high bit set while more follow: 0x81 0x00 gives 128. A fifth
        // byte is never read, and the value fails instead.
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint32_t b = Byte();
            v = v << 7 | (b & 0x7F);
            if (!(b & 0x80)) return v;
        }
        ok = false;
        return 0;
    }
    void Skip(std::uint32_t n) {
        // With too few bytes left, the read fails and stops at end rather than past it.
        if (std::uint64_t(end - p) < n) {
            ok = false;
            p = end;
        } else {
            p += n;
        }
    }
};

struct TickEvent {
    std::uint64_t tick;
    std::uint8_t bytes[3];
};

struct Tempo {
    std::uint64_t tick;
    std::uint32_t microsPerQuarter;
};

// Data bytes after a channel status.
int DataBytes(std::uint8_t status) {
    const std::uint8_t kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

// The Reader is a copy bounded by the chunk, so a wrong event length cannot read into the next
// chunk.
bool ReadTrack(Reader r, std::vector<TickEvent>& events, std::vector<Tempo>& tempi,
               std::string& error) {
    std::uint64_t tick = 0;
    std::uint8_t running = 0;
    while (r.ok && r.p < r.end) {
        tick += r.Vlq();
        std::uint32_t status = r.Byte();
        if (!r.ok) break;
        if (status == 0xFF) { // meta event
            const std::uint32_t type = r.Byte();
            const std::uint32_t length = r.Vlq();
            if (!r.ok) break;
            if (type == 0x51 && length == 3) {
                const std::uint32_t tempo = r.Be(3);
                if (tempo > 0) tempi.push_back({tick, tempo});
            } else if (type == 0x2F) {
                return true; // end of track: what follows is not read
            } else {
                r.Skip(length);
            }
            // After meta and system exclusive events running status is cleared, so data that
            // follows them without a status byte is an error.
            running = 0;
            continue;
        }
        if (status == 0xF0 || status == 0xF7) { // system exclusive
            r.Skip(r.Vlq());
            running = 0;
            continue;
        }
        if (status >= 0xF1) {
            error = "a track holds a system message that has no place in a file";
            return false;
        }
        TickEvent e{tick, {0, 0, 0}};
        if (status < 0x80) { // running status: this byte is the first data byte
            if (!running) {
                error = "a track has data without a status";
                return false;
            }
            e.bytes[0] = running;
            e.bytes[1] = std::uint8_t(status);
            if (DataBytes(running) == 2) e.bytes[2] = std::uint8_t(r.Byte());
        } else {
            running = std::uint8_t(status);
            e.bytes[0] = running;
            e.bytes[1] = std::uint8_t(r.Byte());
            if (DataBytes(running) == 2) e.bytes[2] = std::uint8_t(r.Byte());
        }
        // Only data bytes are checked; in running status the first one is already known to be
        // below 0x80.
        if ((e.bytes[1] | e.bytes[2]) & 0x80) {
            error = "a message has a data byte above 127";
            return false;
        }
        // An event cut off by the end of the chunk has r.ok false and is dropped; the loop then
        // ends and reports it.
        if (r.ok) events.push_back(e);
    }
    if (!r.ok) error = "a track ends in the middle of an event";
    return r.ok;
}

} // namespace

std::optional<std::vector<TimedMidiMessage>> ParseMidiFile(const std::vector<std::uint8_t>& data,
                                                           std::string& error) {
    Reader r{data.data(), data.data() + data.size()};
    if (data.size() < 14 || std::memcmp(data.data(), "MThd", 4) != 0) {
        error = "not a standard MIDI file";
        return std::nullopt;
    }
    r.Skip(4);
    const std::uint32_t headerLength = r.Be(4);
    const std::uint32_t format = r.Be(2);
    const std::uint32_t tracks = r.Be(2);
    const std::uint32_t division = r.Be(2);
    if (headerLength < 6 || !r.ok) {
        error = "not a standard MIDI file";
        return std::nullopt;
    }
    r.Skip(headerLength - 6);
    if (format > 1) {
        error =
            "a MIDI file of type " + std::to_string(format) + " (only types 0 and 1 are played)";
        return std::nullopt;
    }
    // Bit 15 selects SMPTE timing, whose low byte, ticks per frame, must not be 0; otherwise the
    // value is ticks per quarter note and must not be 0.
    if (division == 0 || (division & 0x8000 && (division & 0xFF) == 0)) {
        error = "the MIDI file has no valid time division";
        return std::nullopt;
    }
    std::vector<TickEvent> events;
    std::vector<Tempo> tempi;
    std::uint32_t found = 0;
    // Stops after the declared track count or when too few bytes remain for a chunk header. Fewer
    // tracks than declared are accepted as long as at least one was read.
    while (r.ok && r.p + 8 <= r.end && found < tracks) {
        const bool track = std::memcmp(r.p, "MTrk", 4) == 0;
        r.Skip(4);
        const std::uint32_t length = r.Be(4);
        if (std::uint64_t(r.end - r.p) < length) {
            error = "the MIDI file is cut short";
            return std::nullopt;
        }
        if (track) { // other chunk types are skipped
            if (!ReadTrack(Reader{r.p, r.p + length}, events, tempi, error)) return std::nullopt;
            ++found;
        }
        r.Skip(length);
    }
    if (found == 0 || (format == 0 && tracks != 1)) {
        error = found == 0 ? "the MIDI file has no track"
                           : "a MIDI file of type 0 with " + std::to_string(tracks) + " tracks";
        return std::nullopt;
    }
    // Merged in time; at one tick the file's own order is kept.
    std::stable_sort(events.begin(), events.end(),
                     [](const TickEvent& a, const TickEvent& b) { return a.tick < b.tick; });
    std::stable_sort(tempi.begin(), tempi.end(),
                     [](const Tempo& a, const Tempo& b) { return a.tick < b.tick; });
    std::vector<TimedMidiMessage> out;
    out.reserve(events.size());
    if (division & 0x8000) { // frames per second and ticks per frame
        // The high byte is the frame rate negated: 0xE728 has 0xE7, which is -25, so 25 fps; times
        // 40 ticks a frame, that gives 1000 ticks a second.
        const int fps = -int(std::int8_t(division >> 8));
        const double ticksPerSecond = (fps == 29 ? 29.97 : double(fps)) * (division & 0xFF);
        if (fps <= 0) {
            error = "the MIDI file has no valid time division";
            return std::nullopt;
        }
        for (const TickEvent& e : events)
            out.push_back({double(e.tick) / ticksPerSecond, {e.bytes[0], e.bytes[1], e.bytes[2]}});
        return out;
    }
    // Ticks per quarter note, at 120 beats a minute until the first tempo.
    const double ticksPerQuarter = division;
    // The default tempo is 500000 µs a quarter. With division 480 and a tempo of 1000000 at tick
    // 960, an event at 1440 gets 960 × 0.5/480 = 1.0 s plus 480 × 1/480 = 1.0 s, so 2.0 s.
    std::size_t t = 0;
    std::uint64_t tempoTick = 0;
    double tempoSeconds = 0.0;
    double secondsPerTick = 0.5 / ticksPerQuarter;
    for (const TickEvent& e : events) {
        // Tempi from every track apply, and a tempo at the event's own tick already counts for
        // that event.
        while (t < tempi.size() && tempi[t].tick <= e.tick) {
            tempoSeconds += double(tempi[t].tick - tempoTick) * secondsPerTick;
            tempoTick = tempi[t].tick;
            secondsPerTick = tempi[t].microsPerQuarter / 1e6 / ticksPerQuarter;
            ++t;
        }
        out.push_back({tempoSeconds + double(e.tick - tempoTick) * secondsPerTick,
                       {e.bytes[0], e.bytes[1], e.bytes[2]}});
    }
    return out;
}

std::optional<std::vector<TimedMidiMessage>> ReadMidiFile(const std::string& path,
                                                          std::string& error) {
    // Only a regular file: a FIFO or a device would hold the program up.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        error = "not a regular file";
        return std::nullopt;
    }
    if (std::uint64_t(info.st_size) > kMaxFileBytes) {
        error = "too large for a MIDI file";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    // Reads the whole file into memory, bounded by the 64 MiB size check above; bad() marks a read
    // error, not the end of the file.
    std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
    if (in.bad()) {
        error = "cannot be read";
        return std::nullopt;
    }
    return ParseMidiFile(data, error);
}

} // namespace pellam
