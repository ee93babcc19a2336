// An ASIO driver without a sound card: a thread plays the part of the card's
// clock, calls the host's buffer switch block after block and appends what the
// host left in the output buffers to a WAV file. For tests and for rendering
// without a device. A host sets it up between init and the first question on
// channels or rates with future(kAsioSetOption, {key, value}); the keys are
// the names below without "ASIO_FILE_", in lower case ("type", "rate",
// "channels", "block", "blocks", "paced", "out"; an empty "out" writes
// nothing). What it is not told it takes from the environment when it is
// made, so tests and scripts can set up a host they do not control:
//
//   ASIO_FILE_OUT       WAV file to write (none: the output is discarded)
//   ASIO_FILE_TYPE      sample type of every channel (default 18, 32-bit integer)
//   ASIO_FILE_RATE      sample rate before the host sets one (default 44100)
//   ASIO_FILE_CHANNELS  "inputs,outputs" (default "2,2")
//   ASIO_FILE_BLOCK     preferred block size in frames (default 256)
//   ASIO_FILE_BLOCKS    blocks to run after start, then the clock stops (default: until stop)
//   ASIO_FILE_PACED     1: one block per block duration, like a card (default: as fast as possible)
//   ASIO_FILE_INIT_FAIL 1: init fails, with an error message
//   ASIO_FILE_MAX_RATE  highest rate it accepts (default 192000)
//
// Input channels carry a constant: channel c holds (c + 1) / 8 of full scale.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "../asio.h"
#include "platform/bytes.h"
#include "platform/riff.h"
#include "platform/wav.h"

namespace {

int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

// A whole decimal number and nothing else.
bool ParseInt(const char* text, int& to) {
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (*end || errno || v < INT32_MIN || v > INT32_MAX) return false;
    to = int(v);
    return true;
}

// The sizes of a 32-bit RIFF file stop the data here.
constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - 256;

int BytesPerSample(ASIOSampleType t) {
    switch (t) {
    case ASIOSTInt16LSB:
    case ASIOSTInt16MSB:
        return 2;
    case ASIOSTInt24LSB:
    case ASIOSTInt24MSB:
        return 3;
    case ASIOSTFloat64LSB:
    case ASIOSTFloat64MSB:
        return 8;
    default:
        return 4;
    }
}

bool IsSampleType(int t) {
    return (t >= ASIOSTInt16MSB && t <= ASIOSTFloat64MSB) ||
           (t >= ASIOSTInt32MSB16 && t <= ASIOSTInt32MSB24) ||
           (t >= ASIOSTInt16LSB && t <= ASIOSTFloat64LSB) ||
           (t >= ASIOSTInt32LSB16 && t <= ASIOSTInt32LSB24);
}

bool IsFloat(ASIOSampleType t) {
    return t == ASIOSTFloat32LSB || t == ASIOSTFloat32MSB || t == ASIOSTFloat64LSB ||
           t == ASIOSTFloat64MSB;
}

class FileDriver : public IASIO {
public:
    FileDriver() {
        m_type = EnvInt("ASIO_FILE_TYPE", ASIOSTInt32LSB);
        m_rate = EnvInt("ASIO_FILE_RATE", 44100);
        m_block = std::max(1, EnvInt("ASIO_FILE_BLOCK", 256));
        m_blocksToRun = EnvInt("ASIO_FILE_BLOCKS", 0);
        m_paced = EnvInt("ASIO_FILE_PACED", 0) != 0;
        m_initFails = EnvInt("ASIO_FILE_INIT_FAIL", 0) != 0;
        m_maxRate = EnvInt("ASIO_FILE_MAX_RATE", 192000);
        if (const char* out = std::getenv("ASIO_FILE_OUT")) m_outPath = out;
        if (const char* ch = std::getenv("ASIO_FILE_CHANNELS"))
            std::sscanf(ch, "%d,%d", &m_inputs, &m_outputs);
        m_inputs = std::clamp(m_inputs, 0, 64);
        m_outputs = std::clamp(m_outputs, 0, 64);
    }

    ASIOError future(std::int32_t selector, void* opt) override {
        if (selector != kAsioSetOption || !opt || m_callbacks) return ASE_InvalidParameter;
        const auto* option = static_cast<const AsioOption*>(opt);
        if (!option->key || !option->value) return ASE_InvalidParameter;
        const std::string key = option->key;
        const char* value = option->value;
        int n = 0;
        if (key == "out") {
            m_outPath = value;
        } else if (key == "channels") {
            int inputs = -1, outputs = -1;
            char end = 0;
            if (std::sscanf(value, "%d,%d%c", &inputs, &outputs, &end) != 2 || inputs < 0 ||
                inputs > 64 || outputs < 0 || outputs > 64)
                return ASE_InvalidParameter;
            m_inputs = inputs;
            m_outputs = outputs;
        } else if (!ParseInt(value, n)) {
            return ASE_InvalidParameter;
        } else if (key == "type" && IsSampleType(n)) {
            m_type = n;
        } else if (key == "rate" && n >= 8000 && n <= m_maxRate) {
            m_rate = n;
        } else if (key == "block" && n >= 1 && n <= 1 << 16) {
            m_block = n;
        } else if (key == "blocks" && n >= 0) {
            m_blocksToRun = n;
        } else if (key == "paced" && (n == 0 || n == 1)) {
            m_paced = n == 1;
        } else {
            return ASE_InvalidParameter;
        }
        return ASE_SUCCESS;
    }

    ~FileDriver() override {
        stop();
        disposeBuffers();
    }

    ASIOBool init(void*) override { return m_initFails ? 0 : 1; }
    void getDriverName(char* name) override { std::strcpy(name, "File Driver"); }
    std::int32_t getDriverVersion() override { return 1; }
    void getErrorMessage(char* message) override {
        std::strcpy(message, m_initFails ? "The file driver was told to fail." : "");
    }

    ASIOError start() override {
        if (!m_callbacks || m_running.load()) return ASE_InvalidMode;
        m_stop.store(false);
        m_running.store(true);
        m_clock = std::thread([this] { Run(); });
        return ASE_OK;
    }

    ASIOError stop() override {
        m_stop.store(true);
        if (m_clock.joinable()) m_clock.join();
        m_running.store(false);
        return ASE_OK;
    }

    ASIOError getChannels(std::int32_t* inputs, std::int32_t* outputs) override {
        *inputs = m_inputs;
        *outputs = m_outputs;
        return ASE_OK;
    }
    ASIOError getLatencies(std::int32_t* input, std::int32_t* output) override {
        *input = *output = m_block;
        return ASE_OK;
    }
    ASIOError getBufferSize(std::int32_t* minSize, std::int32_t* maxSize,
                            std::int32_t* preferredSize, std::int32_t* granularity) override {
        *minSize = std::min(64, m_block);
        *maxSize = std::max(8192, m_block);
        *preferredSize = m_block;
        *granularity = -1; // powers of two
        return ASE_OK;
    }
    ASIOError canSampleRate(ASIOSampleRate rate) override {
        return rate >= 8000 && rate <= m_maxRate ? ASE_OK : ASE_NoClock;
    }
    ASIOError getSampleRate(ASIOSampleRate* rate) override {
        *rate = m_rate;
        return ASE_OK;
    }
    ASIOError setSampleRate(ASIOSampleRate rate) override {
        if (canSampleRate(rate) != ASE_OK) return ASE_NoClock;
        m_rate = int(rate);
        return ASE_OK;
    }
    ASIOError getSamplePosition(ASIOSamples* position, ASIOTimeStamp* time) override {
        *position = ToAsioSamples(m_position.load());
        const auto ns = std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
        *time = ToAsioSamples(ns);
        return ASE_OK;
    }
    ASIOError getChannelInfo(ASIOChannelInfo* info) override {
        const int count = info->isInput ? m_inputs : m_outputs;
        if (info->channel < 0 || info->channel >= count) return ASE_InvalidParameter;
        info->isActive = IsCreated(info->isInput, info->channel);
        info->channelGroup = 0;
        info->type = m_type;
        std::snprintf(info->name, sizeof info->name, "%s %d", info->isInput ? "In" : "Out",
                      int(info->channel) + 1);
        return ASE_OK;
    }

    ASIOError createBuffers(ASIOBufferInfo* infos, std::int32_t count, std::int32_t size,
                            const ASIOCallbacks* callbacks) override {
        if (!infos || !callbacks || count < 0 || size <= 0 || size > 1 << 16)
            return ASE_InvalidParameter;
        disposeBuffers();
        const int bytes = BytesPerSample(m_type);
        for (std::int32_t i = 0; i < count; ++i) {
            const int limit = infos[i].isInput ? m_inputs : m_outputs;
            if (infos[i].channelNum < 0 || infos[i].channelNum >= limit) {
                disposeBuffers();
                return ASE_InvalidParameter;
            }
            Channel ch;
            ch.input = infos[i].isInput != 0;
            ch.number = infos[i].channelNum;
            ch.memory.assign(std::size_t(2 * size * bytes), 0);
            m_channels.push_back(std::move(ch));
        }
        for (std::int32_t i = 0; i < count; ++i) {
            Channel& ch = m_channels[std::size_t(i)];
            infos[i].buffers[0] = ch.memory.data();
            infos[i].buffers[1] = ch.memory.data() + std::size_t(size * bytes);
            if (ch.input) FillInput(ch, size);
        }
        m_size = size;
        m_callbacks = callbacks;
        return ASE_OK;
    }

    ASIOError disposeBuffers() override {
        stop();
        CloseFile();
        m_channels.clear();
        m_callbacks = nullptr;
        return ASE_OK;
    }

    ASIOError controlPanel() override { return ASE_OK; }
    ASIOError outputReady() override { return ASE_OK; }

private:
    struct Channel {
        bool input = false;
        int number = 0;
        std::vector<std::uint8_t> memory; // both halves
    };

    bool IsCreated(ASIOBool input, int number) const {
        return std::any_of(m_channels.begin(), m_channels.end(), [&](const Channel& c) {
            return c.input == (input != 0) && c.number == number;
        });
    }

    // (number + 1) / 8 of full scale in every sample of both halves.
    void FillInput(Channel& ch, int size) const {
        const double v = (ch.number + 1) / 8.0;
        const int bytes = BytesPerSample(m_type);
        for (int i = 0; i < 2 * size; ++i) {
            std::uint8_t* p = ch.memory.data() + std::size_t(i * bytes);
            if (m_type == ASIOSTInt16LSB)
                platform::PutLE16(p, std::uint32_t(std::int32_t(v * 32767)));
            else if (m_type == ASIOSTInt32LSB)
                platform::PutLE32(p, std::uint32_t(std::int32_t(v * 2147483647.0)));
            else if (m_type == ASIOSTFloat32LSB) {
                const float f = float(v);
                std::memcpy(p, &f, 4);
            }
        }
    }

    void Run() {
        const auto period = std::chrono::duration<double>(double(m_size) / std::max(1, m_rate));
        auto next = std::chrono::steady_clock::now();
        OpenFile();
        for (int block = 0; !m_stop.load(); ++block) {
            if (m_blocksToRun > 0 && block >= m_blocksToRun) break;
            const int index = block & 1;
            m_callbacks->bufferSwitch(index, 1);
            AppendOutputs(index);
            m_position.fetch_add(std::uint64_t(m_size));
            if (m_paced) {
                next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
                std::this_thread::sleep_until(next);
            }
        }
        FinishFile();
    }

    // ------------------------------------------------------------ WAV file

    // The file is written with checked writes: at the first failure (a full
    // disk) the writing stops, the header is made true for what the file
    // holds, and the reason goes to standard error once.
    void OpenFile() {
        if (m_outPath.empty() || m_file) return;
        m_dataBytes = 0;
        m_writeFailed = false;
        int outputs = 0;
        for (const Channel& c : m_channels)
            outputs += c.input ? 0 : 1;
        const int bytes = BytesPerSample(m_type);
        m_header = platform::MakeWavHeader(
            {.tag = IsFloat(m_type) ? platform::kWaveFormatFloat : platform::kWaveFormatPcm,
             .channels = std::uint16_t(outputs),
             .rate = std::uint32_t(m_rate),
             .bits = std::uint16_t(8 * bytes)},
            0);
        m_file = platform::RiffFile::Open(m_outPath, true);
        if (!m_file) return WriteFailed();
        if (m_file->Write(m_header.bytes.data(), std::int64_t(m_header.bytes.size())) !=
            std::int64_t(m_header.bytes.size()))
            WriteFailed();
    }

    void AppendOutputs(int index) {
        if (!m_file || m_writeFailed) return;
        const int bytes = BytesPerSample(m_type);
        std::size_t frameBytes = 0;
        for (const Channel& c : m_channels)
            frameBytes += c.input ? 0 : std::size_t(bytes);
        m_bytes.resize(frameBytes * std::size_t(m_size));
        std::size_t at = 0;
        for (int i = 0; i < m_size; ++i)
            for (const Channel& c : m_channels) {
                if (c.input) continue;
                std::memcpy(m_bytes.data() + at,
                            c.memory.data() + std::size_t((index * m_size + i) * bytes),
                            std::size_t(bytes));
                at += std::size_t(bytes);
            }
        if (m_dataBytes + at > kMaxDataBytes) return WriteFailed(EFBIG);
        const std::int64_t wrote = m_file->Write(m_bytes.data(), std::int64_t(at));
        if (wrote != std::int64_t(at)) {
            if (wrote >= 0) errno = ENOSPC;
            return WriteFailed();
        }
        m_dataBytes += at;
    }

    void WriteFailed(int error = 0) {
        if (error) errno = error;
        const int why = errno;
        m_writeFailed = true;
        std::fprintf(stderr, "File Driver: cannot write %s: %s\n", m_outPath.c_str(),
                     std::strerror(why));
        if (!m_file) return;
        // The file ends after the last whole block, which the header counts.
        const std::int64_t end = std::int64_t(m_header.DataOffset()) + std::int64_t(m_dataBytes);
        if (::truncate(m_outPath.c_str(), off_t(end)) != 0)
            std::fprintf(stderr, "File Driver: cannot cut %s after its last block: %s\n",
                         m_outPath.c_str(), std::strerror(errno));
    }

    void FinishFile() {
        if (!m_file) return;
        if (!platform::PatchWavSizes(*m_file, m_header, std::uint32_t(m_dataBytes)) &&
            !m_writeFailed)
            WriteFailed();
    }

    void CloseFile() {
        if (!m_file) return;
        FinishFile();
        if (!m_file->Close() && !m_writeFailed) WriteFailed();
        m_file.reset();
    }

    ASIOSampleType m_type = ASIOSTInt32LSB;
    int m_rate = 44100;
    int m_block = 256;
    int m_blocksToRun = 0;
    bool m_paced = false;
    bool m_initFails = false;
    int m_maxRate = 192000;
    int m_inputs = 2, m_outputs = 2;
    std::string m_outPath;

    std::vector<Channel> m_channels;
    const ASIOCallbacks* m_callbacks = nullptr;
    int m_size = 0;
    std::atomic<std::uint64_t> m_position{0};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
    std::thread m_clock;

    std::unique_ptr<platform::RiffFile> m_file;
    platform::WavHeaderBytes m_header;
    std::uint64_t m_dataBytes = 0;
    bool m_writeFailed = false;
    std::vector<std::uint8_t> m_bytes; // one block of the outputs, interleaved
};

} // namespace

extern "C" __attribute__((visibility("default"))) IASIO* CreateAsioDriver() {
    return new FileDriver();
}
