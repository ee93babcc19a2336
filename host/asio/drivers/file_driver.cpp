// An ASIO driver without a sound card: a thread plays the part of the card's
// clock, calls the host's buffer switch block after block and appends what the
// host left in the output buffers to a WAV file. For tests and for rendering
// without a device. Set up through the environment when the driver is made:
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
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../asio.h"
#include "platform/bytes.h"

namespace {

int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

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

    void OpenFile() {
        if (m_outPath.empty() || m_file) return;
        m_file = std::fopen(m_outPath.c_str(), "wb");
        m_dataBytes = 0;
        if (m_file) WriteHeader(); // sizes filled in by FinishFile
    }

    void WriteHeader() {
        int outputs = 0;
        for (const Channel& c : m_channels)
            outputs += c.input ? 0 : 1;
        const int bytes = BytesPerSample(m_type);
        std::uint8_t h[44] = {'R', 'I', 'F', 'F', 0,   0,   0,  0, 'W', 'A',
                              'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0,   0};
        platform::PutLE16(h + 20, IsFloat(m_type) ? 3 : 1);
        platform::PutLE16(h + 22, std::uint32_t(outputs));
        platform::PutLE32(h + 24, std::uint32_t(m_rate));
        platform::PutLE32(h + 28, std::uint32_t(m_rate * outputs * bytes));
        platform::PutLE16(h + 32, std::uint32_t(outputs * bytes));
        platform::PutLE16(h + 34, std::uint32_t(8 * bytes));
        std::memcpy(h + 36, "data", 4);
        platform::PutLE32(h + 4, std::uint32_t(36 + m_dataBytes));
        platform::PutLE32(h + 40, std::uint32_t(m_dataBytes));
        std::fseek(m_file, 0, SEEK_SET);
        std::fwrite(h, 1, sizeof h, m_file);
        std::fseek(m_file, 0, SEEK_END);
    }

    void AppendOutputs(int index) {
        if (!m_file) return;
        const int bytes = BytesPerSample(m_type);
        m_frame.resize(std::size_t(m_channels.size() * std::size_t(bytes)));
        for (int i = 0; i < m_size; ++i) {
            std::size_t at = 0;
            for (const Channel& c : m_channels) {
                if (c.input) continue;
                std::memcpy(m_frame.data() + at,
                            c.memory.data() + std::size_t((index * m_size + i) * bytes),
                            std::size_t(bytes));
                at += std::size_t(bytes);
            }
            std::fwrite(m_frame.data(), 1, at, m_file);
            m_dataBytes += at;
        }
    }

    void FinishFile() {
        if (!m_file) return;
        WriteHeader();
        std::fflush(m_file);
    }

    void CloseFile() {
        if (!m_file) return;
        WriteHeader();
        std::fclose(m_file);
        m_file = nullptr;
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

    std::FILE* m_file = nullptr;
    std::size_t m_dataBytes = 0;
    std::vector<std::uint8_t> m_frame;
};

} // namespace

extern "C" __attribute__((visibility("default"))) IASIO* CreateAsioDriver() {
    return new FileDriver();
}
