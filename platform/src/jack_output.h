#pragma once
// A playback client of our own on a JACK server (jackd, or PipeWire's JACK).
// RtAudio's JACK client names its ports "outport N", and only the client
// that owns a port may rename it under PipeWire; this one registers
// "out_left" and "out_right" itself and connects them to the server's
// playback ports.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct _jack_client;
struct _jack_port;

namespace platform {

class JackOutput {
public:
    // Makes `frames` interleaved 16-bit frames at `out`, on the server's
    // thread. Never runs while Stop or Close run, or after they returned.
    using Fill = void (*)(std::int16_t* out, unsigned frames, void* self);

    JackOutput() = default;
    JackOutput(const JackOutput&) = delete;
    JackOutput& operator=(const JackOutput&) = delete;
    ~JackOutput() { Close(); }

    // Connects as `client` (or the server's variant of it when taken) with
    // `channels` output ports, silent until Start. False when no server runs.
    bool Open(const std::string& client, int channels, Fill fill, void* self);
    void Close();
    unsigned Rate() const { return m_rate; }

    void Start();
    void Stop(); // returns once the fill callback is not running

    // The server shut the client down.
    bool Failed() const { return m_failed.load(); }

private:
    static int OnProcess(unsigned frames, void* self);
    static void OnShutdown(void* self);

    _jack_client* m_client = nullptr;
    std::vector<_jack_port*> m_ports;
    std::vector<std::int16_t> m_scratch; // kChunk interleaved frames
    unsigned m_rate = 0;
    Fill m_fill = nullptr;
    void* m_self = nullptr;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_busy{false}; // the fill callback runs
    std::atomic<bool> m_failed{false};
};

} // namespace platform
