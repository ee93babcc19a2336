#include "Render.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "AudioAgent.h"
#include "Trajectory.h"
#include "WavePlayer.h"

using namespace platform;

namespace {

// Receives the player's buffer-done messages.
struct RenderWindow : Window {
    LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override {
        CWavePlayer::DispatchBufferDone(message, w, l);
        return 0;
    }
};

std::string Quoted(const std::string& s) {
    return "'" + s + "'";
}

} // namespace

std::optional<std::string> RenderToFile(const RenderRequest& request) {
    namespace fs = std::filesystem;
    if (!fs::exists(request.strInput))
        return "cannot open " + Quoted(request.strInput) + ": no such file";
    CWavePcmFormat format;
    if (!format.Load(request.strInput.c_str(), eFileLoadNoPick))
        return Quoted(request.strInput) + " is not a PCM WAV file of 8 or 16 bits";
    format.Close();
    if (format.GetSamplingRate() != 44100)
        return Quoted(request.strInput) + " is sampled at " +
               std::to_string(format.GetSamplingRate()) + " Hz; only 44100 Hz is supported";
    if (format.GetSampleCount() == 0) return Quoted(request.strInput) + " holds no sound";

    if (!fs::exists(request.strDataPath + "sefora.dat"))
        return "the HRTF database " + Quoted(request.strDataPath + "sefora.dat") + " is missing";

    auto filter = std::make_shared<CAudioFilterImage>();
    filter->m_strPath = request.strDataPath;
    if (request.strTrajectory) {
        const auto points = ReadTrajectory(*request.strTrajectory);
        if (!points) return "cannot read the trajectory " + Quoted(*request.strTrajectory);
        if (points->empty())
            return "the trajectory " + Quoted(*request.strTrajectory) + " holds no x y z points";
        filter->m_nMethod = 1;
        filter->SetTrajectory(*points);
    } else {
        filter->m_nMethod = 0;
        filter->m_posSource = request.position.value_or(POS3D{0.0f, 1.0f, 0.0f});
    }

    // The left channel (or the mono sound) feeds the filter, as in the demo.
    CAudioAgent agent;
    agent.Init(&format, format.GetAudioChannels() == 2 ? 0 : 2, 0);
    agent.AttachFilter(filter);
    agent.SetFilter(0, 0, 0);
    filter->m_strPath = request.strDataPath;

    const fs::path out(request.strOutput);
    const fs::path temp = out.parent_path() / (out.filename().string() + ".part");
    fs::remove(temp);
    const char* previous = std::getenv("WAVEOUT_SINK");
    const std::string saved = previous ? previous : "";
    ::setenv("WAVEOUT_SINK", ("file:" + temp.string()).c_str(), 1);
    bool played = false;
    {
        RenderWindow window;
        CWavePlayer player(&window);
        player.Play(&agent);
        played = player.IsPlaying();
        while (player.m_nState != CWavePlayer::kStopped)
            if (MessageQueue::Current().Pump() == 0) break;
    }
    if (previous)
        ::setenv("WAVEOUT_SINK", saved.c_str(), 1);
    else
        ::unsetenv("WAVEOUT_SINK");
    std::error_code ec;
    if (!played || !fs::exists(temp)) {
        fs::remove(temp, ec);
        return "cannot write " + Quoted(temp.string());
    }
    fs::rename(temp, out, ec);
    if (ec) {
        fs::remove(temp, ec);
        return "cannot create " + Quoted(request.strOutput);
    }
    return std::nullopt;
}
