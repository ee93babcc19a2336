#pragma once
// Names of the sound-card sink on a JACK server.
#include <string>

namespace platform {

// Client name a program shows on the server: its name with a capital
// ("orvane" -> "Orvane").
std::string JackClientName(std::string program);

// Name of output port `index` of a client with `channels` of them:
// "out_left" and "out_right"; one channel: "out_mono"; more: "out_N".
std::string JackPortName(int channels, int index);

// Renames the output ports of the newest client called `client` (or
// "client-NN", when that name was taken) from RtAudio's "outport N" to
// "out_left" and "out_right" (one channel: "out_mono"; more: "out_N"). The
// ports belong to RtAudio's JACK client, which it does not hand out, so a
// short-lived client of our own does the renaming. False when a port kept
// its name: PipeWire's JACK lets only a port's own client rename it.
bool NameJackPorts(const std::string& client, int channels);

} // namespace platform
