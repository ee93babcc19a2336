#pragma once
// A MIDI input port of the system (JACK or ALSA, through RtMidi). Short
// messages reach the handler on the MIDI thread with their time in
// milliseconds since the port was opened, as the input procedure expects.
// The MIDI system's client is made when the ports are first asked for, and
// goes with Release() (while the audio driver brings a MIDI input of its own,
// the program shows no second client on the server).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class RtMidiIn;

namespace pellam {

// True when a JACK server answers (a client opens without starting one).
bool JackServerRunning();

class MidiPort {
public:
    // (message code, short message, time in ms)
    using Handler = std::function<void(unsigned, std::uint32_t, std::uint32_t)>;

    MidiPort();
    ~MidiPort();

    // Names of the input ports (empty without a MIDI system).
    std::vector<std::string> PortNames();
    // Opens and starts port `index`; false when it cannot be opened.
    bool Open(int index, Handler handler);
    void Close();
    // Closes the port and lets the MIDI system's client go.
    void Release();
    bool IsOpen() const;

private:
    void Connect();

    static void Callback(double delta, std::vector<unsigned char>* message, void* self);

    std::unique_ptr<RtMidiIn> m_in;
    Handler m_handler;
    double m_dTimeMs = 0;
    bool m_bConnected = false; // Connect() ran since the last Release()
};

} // namespace pellam
