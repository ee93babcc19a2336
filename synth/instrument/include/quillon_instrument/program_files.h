#pragma once
// The instrument's stored forms, with no engine behind them: the program and bank chunks, the
// program (".fxp") and bank (".fxb") files, and the checks a record passes before it is used. The
// instrument and the LV2 editor (which holds a bank but no engine) share them.
#include "quillon/parameters.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// The instrument's names, as hosts show them.
inline constexpr const char* kEffectName = "Quillon II";
inline constexpr const char* kVendorString = "Velmont Software";
inline constexpr const char* kProductString = "Quillon II";
// Unique id and fxID "kQw2": the bytes, most significant first, are those characters.
inline constexpr std::int32_t kUniqueId = 'k' << 24 | 'Q' << 16 | 'w' << 8 | '2';
inline constexpr std::int32_t kVendorVersion = 1;

inline constexpr std::size_t kProgramChunkSize = sizeof(CProgramRecord); // 444
inline constexpr std::size_t kBankSize = sizeof(CProgramBank);           // 56,832
inline constexpr std::size_t kChunkBufferSize = 57288;                   // compression buffer
inline constexpr std::size_t kProgramFileSize = 504;                     // 60 + 444
inline constexpr std::size_t kBankHeaderSize = 160;
inline constexpr std::size_t kBankFileReadLimit = 64512;

// Values from hosts, chunks and files are taken to the published 0..1 range before anything uses
// them; a value that is not a number gets the parameter's default. Reserved slots stay as they
// came.
void sanitise(CProgramRecord& record) noexcept;

// The bank as one zlib stream ("compress" at its default level) into buffer, which must hold
// kChunkBufferSize bytes. Returns the stream's length, 0 when compression failed.
std::size_t compressBank(const CProgramBank& bank, std::span<std::uint8_t> buffer);
// A bank chunk: true when it decompresses to exactly 56,832 bytes, which then replace bank (each
// record sanitised). Otherwise bank is unchanged.
bool decompressBank(const std::uint8_t* data, std::size_t size, CProgramBank& bank);

// The 504 bytes of a program file holding record.
std::vector<std::uint8_t> programFileBytes(const CProgramRecord& record);
// The bank file: header and compressed bank; empty when compression fails.
std::vector<std::uint8_t> bankFileBytes(const CProgramBank& bank);

enum class EFileRead {
    kApplied,   // the file's program or bank is to be used
    kNotOfKind, // not an "FPCh" / "FBCh" file: nothing loads, and the load still succeeds
    kRejected,  // wrong fxID or count, or cut short: the load fails
    kBadChunk,  // a bank whose stream does not decompress: the load reports success anyway
};
// A program file's bytes (at most the first 504 are looked at); on kApplied, record holds the
// program, sanitised.
EFileRead readProgramFile(std::span<const std::uint8_t> bytes, CProgramRecord& record);
// A bank file's bytes (at most the first 64,512); on kApplied, bank holds the new bank.
EFileRead readBankFile(std::span<const std::uint8_t> bytes, CProgramBank& bank);

// Up to limit bytes of a regular file; ok is false when it cannot be opened or read. A FIFO or
// device is refused without waiting on it, so a stray name cannot hang the host.
std::vector<std::uint8_t> readFileBytes(const std::string& path, std::size_t limit, bool& ok);
// Replaces the file at path by bytes through a temporary file and a rename. On failure the user
// is told why in a message box under caption, and error holds the system's text.
bool writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes,
                    const char* caption, std::string& error);

// path with ext (".fxb") appended unless it already ends in it, in any case ("BANK.FXB").
std::string withFileExtension(std::string path, std::string_view ext);

} // namespace quillon
