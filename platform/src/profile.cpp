#include "platform/profile.h"

#include "platform/archive.h"

#include "file_lock.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <optional>

namespace platform {
namespace {

// The file as lines (without their line ends); empty when it cannot be read.
// ok is false when the file exists but cannot be read (a missing file is an
// empty profile): a write must not replace what it could not see.
std::vector<std::string> ReadLines(const std::string& file, bool& ok) {
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> lines;
    ok = ReadFileBytes(file, bytes) || errno == ENOENT;
    if (!ok) return lines;
    std::string line;
    for (std::uint8_t b : bytes) {
        if (b == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(std::move(line));
            line.clear();
        } else {
            line.push_back(static_cast<char>(b));
        }
    }
    if (!line.empty()) {
        if (line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<std::string> ReadLines(const std::string& file) {
    bool ok = false;
    return ReadLines(file, ok);
}

// A read-modify-write of one file: other processes' (and threads') changes
// wait until this one is written. Save refuses when the file was unreadable.
class Change {
public:
    explicit Change(const std::string& file) : m_file(file), m_lock(file) {
        lines = ReadLines(file, m_bRead);
    }
    bool Save() const;
    // False when the file exists but could not be read.
    bool Read() const { return m_bRead; }
    std::vector<std::string> lines;

private:
    const std::string& m_file;
    FolderLock m_lock;
    bool m_bRead = false;
};

bool WriteLines(const std::string& file, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    return WriteFileBytes(file, {data, text.size()});
}

bool Change::Save() const {
    return m_bRead && WriteLines(m_file, lines);
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

bool SameName(std::string_view a, std::string_view b) {
    a = Trim(a);
    b = Trim(b);
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Section name of a "[name]" line; nullopt for any other line.
std::optional<std::string_view> SectionOf(std::string_view line) {
    line = Trim(line);
    if (line.size() < 2 || line.front() != '[') return std::nullopt;
    std::size_t close = line.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return Trim(line.substr(1, close - 1));
}

// Key name and raw value of a "key=value" line; nullopt for comments, blank
// lines, section headers and lines without '='.
struct Entry {
    std::string_view key;
    std::string_view value;
};
std::optional<Entry> EntryOf(std::string_view line) {
    std::string_view t = Trim(line);
    if (t.empty() || t.front() == ';' || t.front() == '[') return std::nullopt;
    std::size_t eq = t.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return Entry{Trim(t.substr(0, eq)), Trim(t.substr(eq + 1))};
}

// Line range [begin, end) of the first section with this name: begin is its
// header line, end the next header or the end of the file.
struct Range {
    std::size_t begin;
    std::size_t end;
};
std::optional<Range> FindSection(const std::vector<std::string>& lines, std::string_view section) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto name = SectionOf(lines[i]);
        if (!name || !SameName(*name, section)) continue;
        std::size_t j = i + 1;
        while (j < lines.size() && !SectionOf(lines[j]))
            ++j;
        return Range{i, j};
    }
    return std::nullopt;
}

std::optional<std::size_t> FindKey(const std::vector<std::string>& lines, Range r,
                                   std::string_view key) {
    for (std::size_t i = r.begin + 1; i < r.end; ++i) {
        auto e = EntryOf(lines[i]);
        if (e && SameName(e->key, key)) return i;
    }
    return std::nullopt;
}

std::string Unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

} // namespace

std::string GetProfileString(std::string_view section, std::string_view key, std::string_view def,
                             const std::string& file) {
    std::vector<std::string> lines = ReadLines(file);
    auto r = FindSection(lines, section);
    if (!r) return std::string(def);
    auto k = FindKey(lines, *r, key);
    if (!k) return std::string(def);
    return Unquote(EntryOf(lines[*k])->value);
}

int GetProfileInt(std::string_view section, std::string_view key, int def,
                  const std::string& file) {
    std::vector<std::string> lines = ReadLines(file);
    auto r = FindSection(lines, section);
    if (!r) return def;
    auto k = FindKey(lines, *r, key);
    if (!k) return def;
    std::string v = Unquote(EntryOf(lines[*k])->value);
    std::size_t i = 0;
    while (i < v.size() && std::isspace(static_cast<unsigned char>(v[i])))
        ++i;
    bool negative = false;
    if (i < v.size() && (v[i] == '-' || v[i] == '+')) negative = v[i++] == '-';
    // Accumulate in 64 bits and wrap like a 32-bit int, so huge values cannot overflow.
    std::int64_t n = 0;
    for (; i < v.size() && std::isdigit(static_cast<unsigned char>(v[i])); ++i)
        n = (n * 10 + (v[i] - '0')) & 0xFFFFFFFF;
    auto u = static_cast<std::uint32_t>(n);
    if (negative) u = 0u - u;
    return static_cast<int>(u);
}

bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value,
                        const std::string& file) {
    Change change(file);
    std::vector<std::string>& lines = change.lines;
    std::string entry = std::string(Trim(key)) + "=" + std::string(value);
    auto r = FindSection(lines, section);
    if (!r) {
        lines.push_back("[" + std::string(Trim(section)) + "]");
        lines.push_back(entry);
    } else if (auto k = FindKey(lines, *r, key)) {
        lines[*k] = entry;
    } else {
        // After the section's last non-blank line, so a blank separator stays between sections.
        std::size_t at = r->end;
        while (at > r->begin + 1 && Trim(lines[at - 1]).empty())
            --at;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), entry);
    }
    return change.Save();
}

bool DeleteProfileKey(std::string_view section, std::string_view key, const std::string& file) {
    Change change(file);
    std::vector<std::string>& lines = change.lines;
    auto r = FindSection(lines, section);
    if (!r) return change.Read();
    auto k = FindKey(lines, *r, key);
    if (!k) return change.Read();
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*k));
    return change.Save();
}

bool DeleteProfileSection(std::string_view section, const std::string& file) {
    Change change(file);
    std::vector<std::string>& lines = change.lines;
    auto r = FindSection(lines, section);
    if (!r) return change.Read();
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(r->begin),
                lines.begin() + static_cast<std::ptrdiff_t>(r->end));
    return change.Save();
}

std::vector<std::string> GetProfileSectionNames(const std::string& file) {
    std::vector<std::string> names;
    for (const std::string& line : ReadLines(file))
        if (auto name = SectionOf(line)) names.emplace_back(*name);
    return names;
}

std::vector<std::string> GetProfileKeyNames(std::string_view section, const std::string& file) {
    std::vector<std::string> lines = ReadLines(file);
    std::vector<std::string> keys;
    if (auto r = FindSection(lines, section))
        for (std::size_t i = r->begin + 1; i < r->end; ++i)
            if (auto e = EntryOf(lines[i])) keys.emplace_back(e->key);
    return keys;
}

} // namespace platform
