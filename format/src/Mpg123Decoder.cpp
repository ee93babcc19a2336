// MpegDecoder over libmpg123.
//
// Decoding settings, chosen so that sample frame n always means the same
// samples: gapless trimming is off (the encoder's delay and padding stay in
// the stream and every frame gives 1152 samples), the output format is fixed
// by the first frame (no rate or channel changes inside a stream), and ID3v2
// tags are skipped rather than parsed into memory.
//
// The format class opens a fresh stream for every operation. A fresh stream
// knows nothing of the file and would find a sample frame deep inside it by
// walking every frame header from the start, so each read would cost more the
// later it lies in the file. The frame index a full scan leaves behind is
// therefore kept per file (while its size and modification time stay the same)
// and handed to every later stream of that file.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <mpg123.h>
#include <mutex>
#include <span>
#include <sys/stat.h>
#include <vector>

#include "caskel/MpegDecoder.h"
#include "platform/archive.h"

namespace {

constexpr int kSamplesPerFrame = 1152; // MPEG-1 Layer III

struct HandleDeleter {
    void operator()(mpg123_handle* h) const { mpg123_delete(h); }
};
using Handle = std::unique_ptr<mpg123_handle, HandleDeleter>;

// Bytes in memory read as a file, through the decoder's replaceable reader.
struct MemoryReader {
    std::span<const std::uint8_t> bytes;
    off_t position = 0;

    static mpg123_ssize_t Read(void* self, void* to, std::size_t size) {
        auto& r = *static_cast<MemoryReader*>(self);
        const off_t left = std::max<off_t>(0, off_t(r.bytes.size()) - r.position);
        const std::size_t n = std::min<std::size_t>(size, std::size_t(left));
        if (n > 0) std::memcpy(to, r.bytes.data() + r.position, n);
        r.position += off_t(n);
        return mpg123_ssize_t(n);
    }
    static off_t Seek(void* self, off_t offset, int whence) {
        auto& r = *static_cast<MemoryReader*>(self);
        const off_t base = whence == SEEK_SET   ? 0
                           : whence == SEEK_CUR ? r.position
                           : whence == SEEK_END ? off_t(r.bytes.size())
                                                : -1;
        if (base < 0 || base + offset < 0) return -1;
        r.position = base + offset;
        return r.position;
    }
};

// Closed handles kept for the next stream. A new handle sets up its decoding
// tables and output formats, which costs more than reading a short file, and
// the format class opens a stream for every operation. Handles that read
// memory keep their replaced reader, so the two kinds are kept apart.
class HandlePool {
public:
    enum Kind { kFile, kMemory };

    static HandlePool& Instance() {
        static HandlePool pool;
        return pool;
    }
    Handle Take(Kind kind) {
        std::lock_guard lock(m_mutex);
        auto& idle = m_idle[kind];
        if (idle.empty()) return nullptr;
        Handle h = std::move(idle.back());
        idle.pop_back();
        return h;
    }
    // h must be closed.
    void Give(Kind kind, Handle h) {
        std::lock_guard lock(m_mutex);
        auto& idle = m_idle[kind];
        if (idle.size() < kMaxIdle) idle.push_back(std::move(h));
    }

private:
    static constexpr std::size_t kMaxIdle = 4;
    std::mutex m_mutex;
    std::vector<Handle> m_idle[2];
};

class Mpg123Stream : public Ibitstream {
public:
    Mpg123Stream(Handle h, HandlePool::Kind k) : handle(std::move(h)), kind(k) {}
    ~Mpg123Stream() override {
        mpg123_close(handle.get());
        HandlePool::Instance().Give(kind, std::move(handle));
    }

    Handle handle;
    HandlePool::Kind kind;
    std::string path;                     // empty for bytes in memory
    std::unique_ptr<MemoryReader> memory; // the reader of bytes in memory
    int channels = 0;                     // output channels, fixed by the first header
};

// Byte offsets of every step-th MPEG frame of one file, as the decoder's own
// scan recorded them.
struct FrameIndex {
    off_t size = 0;
    std::int64_t modified = 0;
    off_t step = 0;
    std::vector<off_t> offsets;
};

bool StatFile(const std::string& path, off_t& size, std::int64_t& modified) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    size = st.st_size;
    modified = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

class Mpg123Decoder : public MpegDecoder {
public:
    Mpg123Decoder() {
        static std::once_flag once;
        std::call_once(once, [] { mpg123_init(); });
    }

    // A handle with the decoding settings above, not yet open.
    static Handle NewHandle() {
        int error = 0;
        Handle h(mpg123_new(nullptr, &error));
        if (!h) return h;
        mpg123_param(h.get(), MPG123_REMOVE_FLAGS, MPG123_GAPLESS | MPG123_AUTO_RESAMPLE, 0);
        mpg123_param(h.get(), MPG123_ADD_FLAGS,
                     MPG123_QUIET | MPG123_SKIP_ID3V2 | MPG123_NO_FRANKENSTEIN, 0);
        // 16-bit signed in the stream's own rate and channel count. Every
        // rate is allowed so that a stream of another MPEG version is still
        // parsed (and then refused by read_header) rather than failing
        // inside the library.
        mpg123_format_none(h.get());
        const long* rates = nullptr;
        std::size_t count = 0;
        mpg123_rates(&rates, &count);
        for (std::size_t i = 0; i < count; ++i)
            mpg123_format(h.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
        return h;
    }

    // A closed handle of that kind from the pool, or a new one.
    static Handle TakeHandle(HandlePool::Kind kind) {
        Handle h = HandlePool::Instance().Take(kind);
        return h ? std::move(h) : NewHandle();
    }

    std::unique_ptr<Ibitstream> OpenStream(const std::string& path) override {
        // Only a regular file: the decoder would wait forever on a FIFO.
        std::FILE* probe = platform::OpenRegularFile(path);
        if (!probe) return nullptr;
        std::fclose(probe);
        Handle h = TakeHandle(HandlePool::kFile);
        if (!h) return nullptr;
        if (mpg123_open(h.get(), path.c_str()) != MPG123_OK) {
            mpg123_close(h.get());
            HandlePool::Instance().Give(HandlePool::kFile, std::move(h));
            return nullptr;
        }
        auto stream = std::make_unique<Mpg123Stream>(std::move(h), HandlePool::kFile);
        stream->path = path;
        UseKnownIndex(*stream);
        return stream;
    }

    std::unique_ptr<Ibitstream> OpenMemory(std::span<const std::uint8_t> bytes) override {
        Handle h = HandlePool::Instance().Take(HandlePool::kMemory);
        if (!h) {
            h = NewHandle();
            if (!h || mpg123_replace_reader_handle(h.get(), &MemoryReader::Read,
                                                   &MemoryReader::Seek, nullptr) != MPG123_OK)
                return nullptr;
        }
        auto reader = std::make_unique<MemoryReader>();
        reader->bytes = bytes;
        if (mpg123_open_handle(h.get(), reader.get()) != MPG123_OK) {
            mpg123_close(h.get());
            HandlePool::Instance().Give(HandlePool::kMemory, std::move(h));
            return nullptr;
        }
        auto stream = std::make_unique<Mpg123Stream>(std::move(h), HandlePool::kMemory);
        stream->memory = std::move(reader);
        return stream;
    }

    bool read_header(Ibitstream& s, Header& header) override {
        auto& stream = static_cast<Mpg123Stream&>(s);
        mpg123_handle* h = stream.handle.get();
        const int found = mpg123_framebyframe_next(h);
        if (found != MPG123_OK && found != MPG123_NEW_FORMAT) return false;
        unsigned long word = 0;
        mpg123_frameinfo2 info{};
        if (mpg123_framedata(h, &word, nullptr, nullptr) != MPG123_OK ||
            mpg123_info2(h, &info) != MPG123_OK)
            return false;
        if (!header.Decode(std::uint32_t(word), info.framesize)) return false;
        stream.channels = header.mode() == Header::kSingleChannel ? 1 : 2;
        // Back to the first sample, so decoding starts with this frame.
        return mpg123_seek(h, 0, SEEK_SET) >= 0;
    }

    long max_number_of_frames(Ibitstream& s) override {
        auto& stream = static_cast<Mpg123Stream&>(s);
        // A full scan counts the frames that are really there; a length
        // announced by an info frame or guessed from the file size is not
        // trusted.
        if (mpg123_scan(stream.handle.get()) != MPG123_OK) return 0;
        KeepIndex(stream);
        const off_t frames = mpg123_framelength(stream.handle.get());
        return frames > 0 ? long(std::min<off_t>(frames, INT32_MAX / kSamplesPerFrame)) : 0;
    }

    long maplay(MpegDecodeRecord& record) override {
        if (!record.stream || !record.output || record.channels < 1 || record.channels > 2)
            return 0;
        auto& stream = static_cast<Mpg123Stream&>(*record.stream);
        mpg123_handle* h = stream.handle.get();
        const std::int64_t start = record.args.range_start;
        const std::int64_t end = record.args.range_end;
        if (start < 0 || end < start || stream.channels != record.channels) return 0;
        const std::int64_t want = std::min<std::int64_t>(end - start + 1, record.outputFrames);
        if (want <= 0) return 0;
        // Sequential ranges (the peak-table build) continue without a seek.
        if (mpg123_tell(h) != off_t(start) && mpg123_seek(h, off_t(start), SEEK_SET) < 0) return 0;
        long rate = 0;
        int channels = 0, encoding = 0;
        if (mpg123_getformat(h, &rate, &channels, &encoding) != MPG123_OK ||
            channels != record.channels || encoding != MPG123_ENC_SIGNED_16)
            return 0;
        const std::size_t frameBytes = std::size_t(2 * channels);
        auto* out = reinterpret_cast<unsigned char*>(record.output);
        const std::size_t total = std::size_t(want) * frameBytes;
        std::size_t filled = 0;
        while (filled < total) {
            std::size_t done = 0;
            const int result = mpg123_read(h, out + filled, total - filled, &done);
            filled += done;
            if (result != MPG123_OK && result != MPG123_NEW_FORMAT) break;
            if (done == 0 && result == MPG123_OK) break;
        }
        return long(filled / frameBytes);
    }

private:
    void KeepIndex(Mpg123Stream& stream) {
        if (stream.path.empty()) return; // bytes in memory: scanned every time
        FrameIndex index;
        off_t* offsets = nullptr;
        std::size_t fill = 0;
        if (!StatFile(stream.path, index.size, index.modified) ||
            mpg123_index(stream.handle.get(), &offsets, &index.step, &fill) != MPG123_OK ||
            !offsets || fill == 0 || index.step <= 0)
            return;
        index.offsets.assign(offsets, offsets + fill);
        std::lock_guard lock(m_mutex);
        m_indices[stream.path] = std::move(index);
    }

    void UseKnownIndex(Mpg123Stream& stream) {
        off_t size = 0;
        std::int64_t modified = 0;
        if (!StatFile(stream.path, size, modified)) return;
        std::lock_guard lock(m_mutex);
        const auto it = m_indices.find(stream.path);
        if (it == m_indices.end()) return;
        FrameIndex& index = it->second;
        if (index.size != size || index.modified != modified) {
            m_indices.erase(it); // the file changed: its old index would mislead
            return;
        }
        // The decoder copies the table into its own.
        mpg123_set_index(stream.handle.get(), index.offsets.data(), index.step,
                         index.offsets.size());
    }

    std::mutex m_mutex;
    std::map<std::string, FrameIndex> m_indices;
};

} // namespace

std::shared_ptr<MpegDecoder> MakeMpg123Decoder() {
    return std::make_shared<Mpg123Decoder>();
}
