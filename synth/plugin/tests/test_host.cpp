/*
 * Builds a minimal VST 2 host for tests. The constructor makes a folder unique to this process and
 * instance, copies the built plug-in into it, runs the caller's prepare step, then loads the
 * library and calls its `main` with the static callback. The callback gets no usable pointer back
 * to its host, so the file-level `g_current` routes each callback to whichever host last called
 * into the plug-in. The constructor, `call` and `render` all set it before entering plug-in code.
 * Callbacks are recorded in public fields that tests read afterwards, and the destructor closes
 * the effect, clears the routing, unloads the library and deletes the folder.
 */
#include "test_host.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace quillon::test {

namespace {

CTestHost* g_current = nullptr; // the host being constructed or in use (one at a time)
// Numbers hosts within one process, so with the pid each folder name is unique: the second host in
// process 4242 uses quillon_host_4242_2.
int g_serial = 0;

} // namespace

std::intptr_t CTestHost::callback(vst2::AEffect*, std::int32_t opcode, std::int32_t index,
                                  std::intptr_t value, void*, float opt) {
    // The effect argument is ignored; the answer always comes from the host that last entered the
    // plug-in.
    CTestHost* host = g_current;
    // Callbacks that arrive while no host is bound, such as after destruction, are answered with
    // 0.
    if (!host) return 0;
    switch (opcode) {
    case vst2::audioMasterVersion:
        return host->m_nHostVersion;
    case vst2::audioMasterAutomate:
        host->m_automated.emplace_back(index, opt);
        return 0;
    case vst2::audioMasterWantMidi:
        ++host->m_nWantMidi;
        return 0;
    case vst2::audioMasterGetTime:
        ++host->m_nGetTime;
        host->m_nGetTimeFilter = value;
        // Hands back the time info a test supplied, or null by default; the requested flags filter
        // is kept for the test to inspect.
        return reinterpret_cast<std::intptr_t>(host->m_pTimeInfo);
    default:
        return 0;
    }
}

CTestHost::CTestHost(const std::function<void(const std::filesystem::path&)>& prepare,
                     std::intptr_t hostVersion)
    : m_nHostVersion(hostVersion) {
    namespace fs = std::filesystem;
    m_folder = fs::temp_directory_path() /
               ("quillon_host_" + std::to_string(::getpid()) + "_" + std::to_string(++g_serial));
    // Clears leftovers from an earlier run with the same pid and serial, since `copy_file` with
    // default options fails when the target already exists.
    fs::remove_all(m_folder);
    fs::create_directories(m_folder);
    const fs::path library = m_folder / "Quillon II.so";
    fs::copy_file(QUILLON_PLUGIN_PATH, library);
    // Runs before `dlopen`, so files placed here already exist when the plug-in loads.
    if (prepare) prepare(m_folder);

    m_library = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_library) {
        // Non-fatal failure: the constructor returns with a null effect, so tests must check
        // `effect()` before using it.
        ADD_FAILURE() << "dlopen: " << ::dlerror();
        return;
    }
    using Entry = vst2::AEffect* (*)(vst2::audioMasterCallback);
    auto entry = reinterpret_cast<Entry>(::dlsym(m_library, "main"));
    if (!entry) {
        ADD_FAILURE() << "no main";
        return;
    }
    // Bound before `main` runs so callbacks made during creation, such as `audioMasterVersion`,
    // reach this host.
    g_current = this;
    m_effect = entry(&CTestHost::callback);
}

CTestHost::~CTestHost() {
    // Goes through `call`, which rebinds this host, before the routing is cleared below.
    if (m_effect) call(vst2::effClose);
    g_current = nullptr;
    if (m_library) ::dlclose(m_library);
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
}

std::intptr_t CTestHost::call(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                              void* ptr, float opt) {
    // Rebinding on every call lets several hosts exist while callbacks still reach the host that
    // made the call.
    g_current = this;
    return m_effect->dispatcher(m_effect, opcode, index, value, ptr, opt);
}

std::string CTestHost::text(std::int32_t opcode, std::int32_t index) {
    char buffer[256];
    // If the plug-in writes nothing, the result is 255 '#' characters, so a missing answer shows;
    // a written string ends at its own terminator.
    std::memset(buffer, '#', sizeof buffer);
    buffer[sizeof buffer - 1] = '\0';
    call(opcode, index, 0, buffer);
    return buffer;
}

void CTestHost::sendMidi(const std::vector<std::array<int, 4>>& messages) {
    // Both vectors must outlive the dispatcher call: `events` holds the MIDI records, and
    // `storage` holds the list header plus one pointer per message.
    std::vector<vst2::VstMidiEvent> events(messages.size());
    std::vector<std::uint8_t> storage(sizeof(vst2::VstEvents) +
                                      messages.size() * sizeof(vst2::VstEvent*));
    auto* list = reinterpret_cast<vst2::VstEvents*>(storage.data());
    list->numEvents = static_cast<std::int32_t>(messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
        vst2::VstMidiEvent& e = events[i];
        e.type = vst2::kVstMidiType;
        e.byteSize = sizeof e;
        // Element 3 is the frame offset, so {0x90, 60, 100, 32} is a note-on 32 frames into the
        // next block.
        e.deltaFrames = messages[i][3];
        for (int k = 0; k < 3; ++k)
            e.midiData[k] = static_cast<char>(messages[i][k]);
        // The record is over-allocated: the pointers go past its declared two.
        auto* pointer = reinterpret_cast<vst2::VstEvent*>(&e);
        std::memcpy(storage.data() + offsetof(vst2::VstEvents, events) + i * sizeof pointer,
                    &pointer, sizeof pointer);
    }
    EXPECT_EQ(call(vst2::effProcessEvents, 0, 0, list), 1);
}

void CTestHost::render(std::vector<float>& left, std::vector<float>& right, int n) {
    // Zeroing both buffers first means any frame the plug-in leaves untouched reads as silence;
    // both input pointers are null.
    left.assign(static_cast<std::size_t>(n), 0.0f);
    right.assign(static_cast<std::size_t>(n), 0.0f);
    float* inputs[2] = {nullptr, nullptr};
    float* outputs[2] = {left.data(), right.data()};
    g_current = this;
    m_effect->processReplacing(m_effect, inputs, outputs, n);
}

std::vector<std::uint8_t> CTestHost::bankChunk() {
    void* data = nullptr;
    // The data pointer stays owned by the plug-in, so its bytes are copied before any later call
    // can change them.
    const auto size = call(vst2::effGetChunk, 0, 0, &data);
    // A non-positive size or a null pointer yields an empty vector.
    if (size <= 0 || !data) return {};
    const auto* p = static_cast<const std::uint8_t*>(data);
    return {p, p + size};
}

std::string CTestHost::captureStderr(const std::function<void()>& fn) {
    // Flushed first so earlier buffered output does not land in the capture file.
    std::fflush(stderr);
    const std::string path =
        (std::filesystem::temp_directory_path() / ("quillon_stderr_" + std::to_string(::getpid())))
            .string();
    // Keeps a duplicate of the original descriptor 2 so it can be restored after `fn` runs.
    const int saved = ::dup(2);
    FILE* file = std::fopen(path.c_str(), "w");
    ::dup2(::fileno(file), 2);
    fn();
    // Flushes whatever `fn` buffered so it reaches the file before descriptor 2 is restored.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::fclose(file);
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    std::filesystem::remove(path);
    return s.str();
}

} // namespace quillon::test
