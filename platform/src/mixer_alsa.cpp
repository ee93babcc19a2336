// Speakers are the card's "Master" element, the wave output its "PCM"
// element. Volume controls carry the element's own playback range; mute
// controls are the inverse of its playback switches.
#include "mixer_alsa.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstdlib>

#include <string>

namespace platform {
namespace {

// ElementOf maps ids up to kSpeakersMute, including 0, to "Master" and every larger id to "PCM",
// so this numbering must stay in order.
constexpr std::uint32_t kSpeakersVolume = 1, kSpeakersMute = 2, kWaveVolume = 3, kWaveMute = 4;

// This deleter lets m_mixer close the handle whenever it is reset or the mixer is destroyed.
struct MixerCloser {
    void operator()(snd_mixer_t* m) const { snd_mixer_close(m); }
};

class AlsaMixer : public MixerDevice {
public:
    AlsaMixer(std::string card, std::string name)
        : m_card(std::move(card)), m_name(std::move(name)) {}

    bool Open() {
        snd_mixer_t* m = nullptr;
        if (snd_mixer_open(&m, 0) < 0) return false;
        // The handle is owned right away, so a failing attach, register or load still closes it.
        m_mixer.reset(m);
        if (snd_mixer_attach(m, m_card.c_str()) < 0 ||
            snd_mixer_selem_register(m, nullptr, nullptr) < 0 || snd_mixer_load(m) < 0)
            return false;
        // A card without a "Master" element fails here, and AlsaMixerDevices drops it.
        return Element("Master") != nullptr;
    }

    std::string Name() const override { return m_name; }

    std::vector<MixerLine> Destinations() const override {
        snd_mixer_elem_t* master = Element("Master");
        if (!master) return {};
        // There is only one destination; the Wave source is added only when the card has a "PCM"
        // element.
        MixerLine speakers = Line(master, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, "Speakers",
                                  kSpeakersVolume, kSpeakersMute);
        if (snd_mixer_elem_t* pcm = Element("PCM"))
            speakers.sources.push_back(
                Line(pcm, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, "Wave", kWaveVolume, kWaveMute));
        return {speakers};
    }

    bool GetValues(std::uint32_t id, std::vector<std::int32_t>& values) override {
        snd_mixer_elem_t* e = ElementOf(id);
        if (!e) return false;
        // Pending mixer events are handled first, so the values read include changes made
        // elsewhere since the last read.
        snd_mixer_handle_events(m_mixer.get());
        values.clear();
        for (snd_mixer_selem_channel_id_t ch : Channels(e)) {
            if (id == kSpeakersVolume || id == kWaveVolume) {
                long v = 0;
                // The result is not checked, so a failed read reports 0.
                snd_mixer_selem_get_playback_volume(e, ch, &v);
                values.push_back(std::int32_t(v));
            } else {
                int on = 1;
                snd_mixer_selem_get_playback_switch(e, ch, &on);
                // A switch that is on means not muted, so it reads 0; off reads 1.
                values.push_back(on ? 0 : 1);
            }
        }
        return true;
    }

    bool SetValues(std::uint32_t id, const std::vector<std::int32_t>& values) override {
        snd_mixer_elem_t* e = ElementOf(id);
        // An empty list is refused because the loop below reads its last element.
        if (!e || values.empty()) return false;
        const auto channels = Channels(e);
        for (std::size_t i = 0; i < channels.size(); ++i) {
            // With fewer values than channels, the last one repeats: {50} on a stereo element sets
            // both channels to 50. Extra values are ignored.
            const std::int32_t v = values[std::min(i, values.size() - 1)];
            if (id == kSpeakersVolume || id == kWaveVolume) {
                long lo = 0, hi = 0;
                snd_mixer_selem_get_playback_volume_range(e, &lo, &hi);
                // Values are clamped to the element's range; for example, 100 in a range of 0..87
                // becomes 87.
                snd_mixer_selem_set_playback_volume(e, channels[i], std::clamp<long>(v, lo, hi));
            } else {
                snd_mixer_selem_set_playback_switch(e, channels[i], v ? 0 : 1);
            }
        }
        return true;
    }

private:
    snd_mixer_elem_t* Element(const char* name) const {
        snd_mixer_selem_id_t* sid = nullptr;
        snd_mixer_selem_id_alloca(&sid);
        snd_mixer_selem_id_set_index(sid, 0);
        snd_mixer_selem_id_set_name(sid, name);
        // selem_id_alloca uses stack memory, so sid needs no freeing; with no open mixer the
        // result is null.
        return m_mixer ? snd_mixer_find_selem(m_mixer.get(), sid) : nullptr;
    }

    snd_mixer_elem_t* ElementOf(std::uint32_t id) const {
        return Element(id <= kSpeakersMute ? "Master" : "PCM");
    }

    static std::vector<snd_mixer_selem_channel_id_t> Channels(snd_mixer_elem_t* e) {
        // Channels other than mono or front left and right are neither read nor set.
        if (snd_mixer_selem_is_playback_mono(e)) return {SND_MIXER_SCHN_MONO};
        return {SND_MIXER_SCHN_FRONT_LEFT, SND_MIXER_SCHN_FRONT_RIGHT};
    }

    static MixerLine Line(snd_mixer_elem_t* e, std::uint32_t type, const char* name,
                          std::uint32_t volumeId, std::uint32_t muteId) {
        MixerLine line;
        line.componentType = type;
        line.name = line.shortName = name;
        line.channels = int(Channels(e).size());
        if (snd_mixer_selem_has_playback_volume(e)) {
            long lo = 0, hi = 0;
            snd_mixer_selem_get_playback_volume_range(e, &lo, &hi);
            line.controls.push_back({volumeId, MIXERCONTROL_CONTROLTYPE_VOLUME, 0, 0,
                                     std::int32_t(lo), std::int32_t(hi),
                                     std::uint32_t(std::max<long>(1, hi - lo)), "Volume"});
        }
        if (snd_mixer_selem_has_playback_switch(e))
            line.controls.push_back(
                {muteId, MIXERCONTROL_CONTROLTYPE_MUTE,
                 snd_mixer_selem_has_playback_switch_joined(e) ? MIXERCONTROL_CONTROLF_UNIFORM : 0u,
                 0, 0, 1, 1, "Mute"});
        return line;
    }

    std::string m_card, m_name;
    std::unique_ptr<snd_mixer_t, MixerCloser> m_mixer;
};

} // namespace

std::vector<std::shared_ptr<MixerDevice>> AlsaMixerDevices() {
    std::vector<std::shared_ptr<MixerDevice>> devices;
    int card = -1;
    // Starting from −1 gives the first card; after the last card snd_card_next sets card to −1,
    // which ends the loop.
    while (snd_card_next(&card) == 0 && card >= 0) {
        char* name = nullptr;
        snd_card_get_name(card, &name);
        auto mixer = std::make_shared<AlsaMixer>("hw:" + std::to_string(card), name ? name : "");
        // snd_card_get_name allocates the name, so it is freed here after being copied into the
        // mixer.
        std::free(name);
        if (mixer->Open()) devices.push_back(std::move(mixer));
    }
    return devices;
}

} // namespace platform
