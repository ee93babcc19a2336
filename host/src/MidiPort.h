#pragma once
// A MIDI input port of the system (JACK or ALSA, through RtMidi). Short
// messages reach the handler on the MIDI thread with their time in
// milliseconds since the port was opened, as the input procedure expects.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class RtMidiIn;

namespace pellam {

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
    bool IsOpen() const;

private:
    static void Callback(double delta, std::vector<unsigned char>* message, void* self);

    std::unique_ptr<RtMidiIn> m_in;
    Handler m_handler;
    double m_dTimeMs = 0;
};

} // namespace pellam
