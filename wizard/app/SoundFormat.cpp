// Kept apart from the Qt sources: the MPEG decoder's header uses a name Qt
// reserves as a keyword.
#include "SoundFormat.h"

#include <cctype>

#include "caskel/AuFormat.h"
#include "caskel/MP3Format.h"
#include "caskel/WavePcmFormat.h"

std::unique_ptr<CAudioFormat> CreateSoundFormat(const std::string& path) {
    const auto dot = path.find_last_of('.');
    std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "au" || ext == "snd") return std::make_unique<CAuFormat>();
    if (ext == "mp3") return std::make_unique<CMP3Format>();
    return std::make_unique<CWavePcmFormat>();
}

int LoadSoundFormat(CAudioFormat& format, const std::string& path, E_FilelodeType type) {
    if (format.m_nFormatKind != 1 && !format.LoadHeader(path.c_str())) return 0;
    return format.Load(path.c_str(), type);
}
