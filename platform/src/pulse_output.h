#pragma once
// A playback stream on a PulseAudio server (PulseAudio itself, or PipeWire's
// PulseAudio service) through libpulse's threaded main loop. RtAudio's
// PulseAudio backend names every stream "Playback" and leaves the latency to
// the server (about 100 ms); this stream carries the name the desktop's mixer
// shows ("Ventrel: demo.wav"), can be renamed while it plays, asks for a
// latency near the caller's block and reports the one the server gives.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

namespace platform {

class PulseOutput {
public:
    enum class Sample { Int16, Float32 };

    struct Format {
        unsigned rate = 44100;
        int channels = 2;              // in the WAVE order of speakers
        Sample sample = Sample::Int16; // interleaved
        unsigned block = 256;          // frames the fill callback makes at a time
        unsigned latency = 1024;       // frames asked for, from write to ear
    };

    // Makes `format.block` interleaved frames at `out`, on the main loop's
    // thread. It never runs while Stop, Close or the destructor are running
    // or after they returned.
    using Fill = void (*)(void* out, unsigned frames, void* self);

    PulseOutput() = default;
    PulseOutput(const PulseOutput&) = delete;
    PulseOutput& operator=(const PulseOutput&) = delete;
    ~PulseOutput() { Close(); }

    // Connects as `client` (the application's name) and opens a stream
    // called `stream`, not yet playing. False when no server answers or it
    // refuses the format.
    bool Open(const std::string& client, const std::string& stream, const Format& format, Fill fill,
              void* self);
    bool IsOpen() const { return m_stream != nullptr; }
    void Close();

    void Start(); // plays
    void Stop();  // stops at once, dropping what the server holds

    // The server went away or dropped the stream; it stays dead.
    bool Failed() const { return m_failed.load(); }
    void Rename(const std::string& stream);
    // The server's latency of the stream in frames: what is written but not
    // yet heard. 0 before the server has said.
    unsigned LatencyFrames() const;
    // The latency the server granted for its buffer (what was asked for,
    // rounded to what it can do), in frames.
    unsigned BufferFrames() const;

private:
    static void OnContextState(pa_context* context, void* self);
    static void OnStreamState(pa_stream* stream, void* self);
    static void OnWrite(pa_stream* stream, std::size_t bytes, void* self);
    void Write(std::size_t bytes);
    bool WaitReady(bool stream);

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    Format m_format;
    Fill m_fill = nullptr;
    void* m_self = nullptr;
    std::size_t m_frameBytes = 0;
    std::vector<std::uint8_t> m_block; // the last block made, and how much of it is written
    std::size_t m_written = 0;
    bool m_running = false; // main loop's lock
    std::atomic<bool> m_failed{false};
};

} // namespace platform
