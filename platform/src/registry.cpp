/*
 * Keeps a registry of keys and string values in one text file: each key is a "[ROOT\a\b]" line,
 * followed by escaped name=data lines. Every call loads the whole file into Key records, and
 * lookups match key paths and value names without regard to case. Readers hold g_mutex only while
 * they load. Writers go through Change, which holds g_mutex and a FolderLock across the load, the
 * edit and the save. RegistryFilePath chooses the file from the environment on every call.
 */
#include "platform/registry.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <unistd.h>

#include "file_lock.h"
#include "platform/archive.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// One name=data pair. The name keeps the case it was written with, but lookups ignore case.
struct Value {
    std::string name;
    std::string data;
};

// A key and its values in file order. A key with no values still gets its own header line when
// saved, which is how RegCreateKey leaves an empty key behind.
struct Key {
    std::string path; // "ROOT\a\b", components joined by '\'
    std::vector<Value> values;
};

// Serialises changes made by this process (FolderLock serialises processes);
// the rename keeps readers whole.
std::mutex g_mutex;

// The first component of every stored path. An enum value outside the three cases falls back to
// the local-machine name.
const char* rootName(RegistryRoot root) {
    switch (root) {
    case RegistryRoot::LocalMachine:
        return "HKEY_LOCAL_MACHINE";
    case RegistryRoot::CurrentUser:
        return "HKEY_CURRENT_USER";
    case RegistryRoot::ClassesRoot:
        return "HKEY_CLASSES_ROOT";
    }
    return "HKEY_LOCAL_MACHINE";
}

bool equalNoCase(std::string_view a, std::string_view b) {
    // Each char is cast to unsigned char before tolower, since tolower is undefined for negative
    // values other than EOF.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// "ROOT\a\b" with empty components dropped and '/' read as '\'.
std::string keyPath(RegistryRoot root, std::string_view key) {
    std::string path = rootName(root);
    std::string part;
    // flush appends the pending component only when it is non-empty, so doubled or trailing
    // separators add nothing. The final flush picks up the last component.
    auto flush = [&] {
        if (!part.empty()) path += '\\' + part;
        part.clear();
    };
    // For CurrentUser and "Software//Foo\" the parts are "Software" and "Foo", giving
    // "HKEY_CURRENT_USER\Software\Foo". An empty key gives the root name alone.
    for (char c : key) {
        if (c == '\\' || c == '/')
            flush();
        else
            part += c;
    }
    flush();
    return path;
}

// Makes a name or data fit on one name=data line. For example, "x=1" followed by a newline becomes
// the six characters x\=1\n.
std::string escape(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '=':
            out += "\\=";
            break;
        case '[': // a value line never looks like a key line
            out += "\\[";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Reverses escape: a backslash takes the next character literally, except that n and r become
// newline and carriage return. A lone backslash at the very end is kept as it is.
std::string unescape(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char c = s[++i];
        out += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

// Position of the first '=' that is not escaped, or npos.
std::size_t separator(std::string_view line) {
    // Skipping the character after each backslash means "\=" or "\\" never ends the name. In
    // "a\=b=c" the separator is index 4, so the name unescapes to "a=b" and the data is "c".
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\')
            ++i;
        else if (line[i] == '=')
            return i;
    }
    return std::string_view::npos;
}

// The keys of the registry file; ok is false when the file exists but cannot
// be read (a missing file is an empty registry), and then nothing may be
// written over it.
std::vector<Key> load(bool& ok) {
    std::vector<Key> keys;
    std::vector<std::uint8_t> bytes;
    // ok is true after a successful read, or after a failed read whose errno is ENOENT. Any other
    // failure makes Change refuse to save.
    ok = ReadFileBytes(RegistryFilePath(), bytes) || errno == ENOENT;
    if (!ok) return keys;
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string line;
    while (std::getline(in, line)) {
        // Strips a CR so files with CRLF line ends parse the same way.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The header path is taken verbatim, not unescaped. Repeated headers become separate Key
        // entries, and findKey then returns the first of them.
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            keys.push_back({line.substr(1, line.size() - 2), {}});
            continue;
        }
        const std::size_t eq = separator(line);
        if (keys.empty() || eq == std::string::npos) continue; // stray text is skipped
        keys.back().values.push_back({unescape(std::string_view(line).substr(0, eq)),
                                      unescape(std::string_view(line).substr(eq + 1))});
    }
    return keys;
}

// For readers that ignore failure: an unreadable file looks the same as an empty registry.
std::vector<Key> load() {
    bool ok = false;
    return load(ok);
}

// Writes every key in order, its header line then its value lines, as one WriteFileBytes call. Key
// paths go out unescaped, matching how load reads them.
bool save(const std::vector<Key>& keys) {
    std::ostringstream text;
    for (const Key& key : keys) {
        text << '[' << key.path << "]\n";
        for (const Value& v : key.values)
            text << escape(v.name) << '=' << escape(v.data) << '\n';
    }
    const std::string body = text.str();
    return WriteFileBytes(RegistryFilePath(),
                          {reinterpret_cast<const std::uint8_t*>(body.data()), body.size()});
}

// Holds the registry for a read-modify-write: this process's other threads
// and other processes wait, so no change is lost between a load and its save.
class Change {
public:
    // keys is declared before m_guard, and m_guard before m_lock, so the mutex is taken before the
    // folder lock and released after it. The load then runs under both, with m_bRead recording
    // whether the file could be read.
    Change() : m_guard(g_mutex), m_lock(PreparedPath()) { keys = load(m_bRead); }
    // Writes the keys back; false when the file could not be read at the start
    // (it is then left alone) or cannot be written.
    bool Save() const { return m_bRead && save(keys); }
    // The caller edits these in place between construction and Save. Nothing is written unless
    // Save is called.
    std::vector<Key> keys;

private:
    // The registry file's path, its folder made first.
    static std::string PreparedPath() {
        const fs::path path = RegistryFilePath();
        std::error_code ec;
        // The error code is discarded, so the constructor reports no failure to make the folder.
        if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
        return path.string();
    }
    std::lock_guard<std::mutex> m_guard;
    FolderLock m_lock;
    bool m_bRead = false;
};

// The pointer points into keys and stays valid only until keys is resized. RegSetString pushes a
// key only when this returned null, so it never holds an old pointer across the push_back.
Key* findKey(std::vector<Key>& keys, std::string_view path) {
    auto it = std::find_if(keys.begin(), keys.end(),
                           [&](const Key& k) { return equalNoCase(k.path, path); });
    return it == keys.end() ? nullptr : &*it;
}

Value* findValue(Key& key, std::string_view name) {
    auto it = std::find_if(key.values.begin(), key.values.end(),
                           [&](const Value& v) { return equalNoCase(v.name, name); });
    return it == key.values.end() ? nullptr : &*it;
}

// True when `path` lies below `parent` (or is it).
bool isWithin(std::string_view path, std::string_view parent) {
    // With parent "HKEY_CURRENT_USER\Soft", the path "HKEY_CURRENT_USER\Software" fails because
    // the next character is 'w', not '\'. "HKEY_CURRENT_USER\Soft\x" passes.
    if (path.size() < parent.size() || !equalNoCase(path.substr(0, parent.size()), parent))
        return false;
    return path.size() == parent.size() || path[parent.size()] == '\\';
}

} // namespace

std::string RegistryFilePath() {
    // REGISTRY_FILE names the file outright when it is set and non-empty. Otherwise the file is
    // audio-bundle/registry under XDG_CONFIG_HOME, then under $HOME/.config, then under the
    // temporary directory.
    if (const char* file = std::getenv("REGISTRY_FILE"); file && *file) return file;
    fs::path base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = fs::path(home) / ".config";
    else
        base = fs::temp_directory_path();
    return (base / "audio-bundle" / "registry").string();
}

std::optional<std::string> RegQueryString(RegistryRoot root, std::string_view key,
                                          std::string_view name) {
    // Readers take only g_mutex, not the FolderLock, so they never wait on another process.
    std::lock_guard lock(g_mutex);
    std::vector<Key> keys = load();
    Key* k = findKey(keys, keyPath(root, key));
    if (!k) return std::nullopt;
    Value* v = findValue(*k, name);
    if (!v) return std::nullopt;
    return v->data;
}

bool RegSetString(RegistryRoot root, std::string_view key, std::string_view name,
                  std::string_view data) {
    Change change;
    std::vector<Key>& keys = change.keys;
    const std::string path = keyPath(root, key);
    Key* k = findKey(keys, path);
    if (!k) {
        keys.push_back({path, {}});
        k = &keys.back();
    }
    // An existing value keeps the stored case of its name; only its data is replaced.
    if (Value* v = findValue(*k, name))
        v->data = std::string(data);
    else
        k->values.push_back({std::string(name), std::string(data)});
    return change.Save();
}

// A key counts as present when any stored path is that key or lies below it. So a subkey written
// by RegSetString makes each of its ancestors exist, though no header was written for them.
bool RegKeyExists(RegistryRoot root, std::string_view key) {
    std::lock_guard lock(g_mutex);
    const std::vector<Key> keys = load();
    const std::string path = keyPath(root, key);
    return std::any_of(keys.begin(), keys.end(),
                       [&](const Key& k) { return isWithin(k.path, path); });
}

bool RegCreateKey(RegistryRoot root, std::string_view key) {
    Change change;
    std::vector<Key>& keys = change.keys;
    const std::string path = keyPath(root, key);
    // An existing key returns true without saving, so the file is not rewritten.
    if (findKey(keys, path)) return true;
    keys.push_back({path, {}});
    return change.Save();
}

// Returns false when the key or the value is missing, and when the save fails. A key emptied of
// values stays in the file.
bool RegDeleteValue(RegistryRoot root, std::string_view key, std::string_view name) {
    Change change;
    std::vector<Key>& keys = change.keys;
    Key* k = findKey(keys, keyPath(root, key));
    if (!k) return false;
    Value* v = findValue(*k, name);
    if (!v) return false;
    // v points into values, so its distance from data() is the index to erase.
    k->values.erase(k->values.begin() + (v - k->values.data()));
    return change.Save();
}

// With stored paths ROOT\A\B\C and ROOT\A\D, listing ROOT\A gives "B" and "D". Each deeper path is
// cut to its first component after the prefix, and a name already listed, in any case, is skipped.
std::vector<std::string> RegEnumKeys(RegistryRoot root, std::string_view key) {
    std::lock_guard lock(g_mutex);
    const std::vector<Key> keys = load();
    const std::string path = keyPath(root, key);
    std::vector<std::string> names;
    for (const Key& k : keys) {
        // The size test drops the key itself, which isWithin accepts, so the substr below always
        // starts just past the separator.
        if (k.path.size() <= path.size() || !isWithin(k.path, path)) continue;
        const std::string_view rest = std::string_view(k.path).substr(path.size() + 1);
        const std::string child(rest.substr(0, rest.find('\\')));
        if (std::none_of(names.begin(), names.end(),
                         [&](const std::string& n) { return equalNoCase(n, child); }))
            names.push_back(child);
    }
    return names;
}

} // namespace platform
