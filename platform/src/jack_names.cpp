/*
 * Builds the client and port names a program shows on a JACK server. A separate, short-lived
 * client renames output ports that another client of the same program registered.
 */
#include "jack_names.h"

#include <jack/jack.h>

#include <cctype>
#include <cstdlib>
#include <string>

namespace platform {

std::string JackClientName(std::string program) {
    // The cast to unsigned char keeps toupper defined for bytes above 127.
    if (!program.empty()) program[0] = char(std::toupper(static_cast<unsigned char>(program[0])));
    return program;
}

std::string JackPortName(int channels, int index) {
    if (channels == 1) return "out_mono";
    if (channels == 2) return index == 0 ? "out_left" : "out_right";
    // index counts from zero but names count from one: index 2 of 4 channels gives "out_3".
    return "out_" + std::to_string(index + 1);
}

bool NameJackPorts(const std::string& client, int channels) {
    jack_status_t status{};
    jack_client_t* helper =
        jack_client_open((client + "-names").c_str(), JackNoStartServer, &status);
    if (!helper) return false;
    bool named = true;
    // Every "outport N" of a client named client or client-NN: ports an
    // earlier stream of this program left were renamed already.
    const std::string pattern = "^" + client + "(-[0-9]+)?:outport [0-9]+$";
    if (const char** ports = jack_get_ports(helper, pattern.c_str(), nullptr, JackPortIsOutput)) {
        for (const char** p = ports; *p; ++p) {
            const std::string full = *p;
            // The number after the last space picks the name: "Orvane:outport 1" with 2 channels
            // becomes "out_right".
            const int index = std::atoi(full.c_str() + full.rfind(' ') + 1);
            const std::string name = JackPortName(channels, index);
            jack_port_t* port = jack_port_by_name(helper, *p);
            // A port that cannot be found or renamed makes the result false, but the loop still
            // renames the others.
            if (!port || jack_port_rename(helper, port, name.c_str()) != 0) named = false;
        }
        jack_free(ports);
    }
    jack_client_close(helper);
    return named;
}

} // namespace platform
