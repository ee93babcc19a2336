/*
 * Wraps one RtMidi input client and its port. Connect picks a MIDI system the first time ports are
 * asked for, and Open hands the static Callback this object as its user data. Callback turns
 * RtMidi's per-message delta times into milliseconds since the last Open and packs short messages
 * into one 32-bit word for the handler. Close stops the port and callback but keeps the client, so
 * ports can be listed and reopened. Release also drops the client and clears m_bConnected, so the
 * next call searches for a MIDI system again.
 */
#include "MidiPort.h"

#include <jack/jack.h>
#include <rtmidi/RtMidi.h>

#include <filesystem>

#include "MidiEvents.h"

namespace pellam {

namespace {

// Quiet: a MIDI system that is missing is not an error worth printing.
void IgnoreError(RtMidiError::Type, const std::string&, void*) {}

} // namespace

bool JackServerRunning() {
    jack_status_t status{};
    // JackNoStartServer makes the open fail instead of launching a server, so this only asks; a
    // client that does open is closed at once.
    jack_client_t* probe = jack_client_open("Pellam", JackNoStartServer, &status);
    if (!probe) return false;
    jack_client_close(probe);
    return true;
}

MidiPort::MidiPort() = default;

void MidiPort::Connect() {
    // The flag is set even when no system works, so later calls do not search again until Release
    // clears it.
    if (m_bConnected) return;
    m_bConnected = true;
    // The first MIDI system that works, preferring one that has ports (JACK
    // runs where there is no ALSA sequencer, and the other way round).
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    for (RtMidi::Api api : apis) {
        std::error_code error;
        if (api == RtMidi::LINUX_ALSA && !std::filesystem::exists("/dev/snd/seq", error)) continue;
        // RtMidi reports a missing JACK server on standard error itself.
        if (api == RtMidi::UNIX_JACK && !JackServerRunning()) continue;
        try {
            auto in = std::make_unique<RtMidiIn>(api, "Pellam");
            in->setErrorCallback(&IgnoreError, nullptr);
            const bool hasPorts = in->getPortCount() > 0;
            // Example: ALSA opens with 0 ports and is kept; JACK then opens with 2 ports, replaces
            // it, and the loop stops. When no system has ports, the first one that opened stays.
            if (!m_in || hasPorts) m_in = std::move(in);
            if (hasPorts) break;
        } catch (const RtMidiError&) {
        }
    }
}

MidiPort::~MidiPort() {
    Close();
}

std::vector<std::string> MidiPort::PortNames() {
    Connect();
    std::vector<std::string> names;
    if (!m_in) return names;
    try {
        const unsigned count = m_in->getPortCount();
        for (unsigned i = 0; i < count; ++i)
            names.push_back(m_in->getPortName(i));
    } catch (const RtMidiError&) {
    }
    return names;
}

bool MidiPort::Open(int index, Handler handler) {
    Close();
    Connect();
    if (!m_in || index < 0) return false;
    try {
        m_handler = std::move(handler);
        // Times given to the handler count from this open.
        m_dTimeMs = 0;
        m_in->setCallback(&MidiPort::Callback, this);
        m_in->openPort(unsigned(index), "midi_in");
        return m_in->isPortOpen();
    } catch (const RtMidiError&) {
        // Undoes a half-done open; the stored handler is kept but no callback reaches it.
        Close();
        return false;
    }
}

void MidiPort::Close() {
    if (!m_in) return;
    try {
        if (m_in->isPortOpen()) m_in->closePort();
        m_in->cancelCallback();
    } catch (const RtMidiError&) {
    }
}

void MidiPort::Release() {
    Close();
    m_in.reset();
    m_bConnected = false;
}

bool MidiPort::IsOpen() const {
    return m_in && m_in->isPortOpen();
}

void MidiPort::Callback(double delta, std::vector<unsigned char>* message, void* self) {
    auto* port = static_cast<MidiPort*>(self);
    // RtMidi gives seconds since the previous message. The sum grows even for dropped messages, so
    // times stay measured from the open. Example: deltas 0.5 and 0.25 give 750 ms.
    port->m_dTimeMs += delta * 1000.0;
    // SysEx and any message longer than three bytes is dropped.
    if (!message || message->empty() || message->size() > 3 || !port->m_handler) return;
    std::uint32_t packed = 0;
    for (std::size_t i = 0; i < message->size(); ++i)
        packed |= std::uint32_t((*message)[i]) << (8 * i);
    port->m_handler(MIM_DATA, packed, std::uint32_t(port->m_dTimeMs));
}

} // namespace pellam
