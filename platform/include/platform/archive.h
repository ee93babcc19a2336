#pragma once
// Binary archive for storing and loading objects, and a registry that creates
// objects by class name. Values are written little-endian with no tags or gaps,
// so an object's stored form is exactly the sequence of values it writes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Archive;

struct RuntimeClass {
    std::string_view name;
    std::uint32_t schema;
    std::function<std::unique_ptr<class Object>()> create;
};

// Root of archivable objects: class query, stored form, and two diagnostic
// hooks that do nothing unless a class overrides them.
class Object {
public:
    virtual const RuntimeClass* GetRuntimeClass() const { return nullptr; }
    virtual ~Object() = default;
    virtual void Serialize(Archive&) {}
    virtual void AssertValid() const {}
    virtual void Dump() const {}
};

// Registers a class for creation by name; returns the stored record, which
// lives as long as the program. Registering the same name again replaces it.
const RuntimeClass* RegisterClass(RuntimeClass cls);
const RuntimeClass* FindClass(std::string_view name);
// Creates an object of the named class; null when the name is unknown.
std::unique_ptr<Object> CreateObject(std::string_view name);

// Registers T under name when constructed; use as a namespace-scope static.
template <class T> struct ClassRegistration {
    const RuntimeClass* cls;
    ClassRegistration(std::string_view name, std::uint32_t schema)
        : cls(RegisterClass({name, schema, [] { return std::unique_ptr<Object>(new T()); }})) {}
};

// An archive over a byte buffer. A storing archive appends to the buffer; a
// loading archive reads it from the start. A read past the end yields zeros
// and marks the archive failed; the caller checks Failed() once at the end.
class Archive {
public:
    enum class Mode { Store, Load };

    Archive(std::vector<std::uint8_t>& buffer, Mode mode) : m_buffer(buffer), m_mode(mode) {}

    bool IsStoring() const { return m_mode == Mode::Store; }
    bool IsLoading() const { return m_mode == Mode::Load; }
    bool Failed() const { return m_failed; }
    // Marks a loading archive failed, for readers that find a value they cannot use.
    void Fail() { m_failed = true; }
    // Bytes not yet read (loading archives).
    std::size_t Remaining() const { return m_buffer.size() - m_pos; }

    void Write(const void* data, std::size_t size);
    // Reads size bytes; on a short read fills the rest with zeros, marks the
    // archive failed and returns false.
    bool Read(void* data, std::size_t size);

    Archive& operator<<(std::int32_t v) { return PutLE(static_cast<std::uint32_t>(v), 4); }
    Archive& operator<<(std::uint32_t v) { return PutLE(v, 4); }
    Archive& operator<<(std::uint16_t v) { return PutLE(v, 2); }
    Archive& operator<<(std::uint8_t v) { return PutLE(v, 1); }
    Archive& operator<<(float v);
    Archive& operator<<(double v);

    Archive& operator>>(std::int32_t& v);
    Archive& operator>>(std::uint32_t& v);
    Archive& operator>>(std::uint16_t& v);
    Archive& operator>>(std::uint8_t& v);
    Archive& operator>>(float& v);
    Archive& operator>>(double& v);

private:
    Archive& PutLE(std::uint64_t v, int bytes);
    std::uint64_t GetLE(int bytes);

    std::vector<std::uint8_t>& m_buffer;
    Mode m_mode;
    std::size_t m_pos = 0;
    bool m_failed = false;
};

// Whole-file helpers for archives kept in files. WriteFileBytes replaces the
// file atomically (temporary file, then rename), so readers see the old or the
// new content, never a mix. With durable set it also flushes the data to disk
// before the rename; caches that can be rebuilt skip that cost. Only regular
// files are read (a FIFO or device is refused at once). Both leave errno set
// to the cause of a failure, and a failed write leaves the file as it was.
bool ReadFileBytes(const std::string& path, std::vector<std::uint8_t>& out);
bool WriteFileBytes(const std::string& path, std::span<const std::uint8_t> data,
                    bool durable = true);
// Opens a regular file for reading ("rb"); null for a missing file and for a
// FIFO, device or folder, which are refused without waiting on them (errno
// EINVAL, or EISDIR for a folder).
std::FILE* OpenRegularFile(const std::string& path);

} // namespace platform
