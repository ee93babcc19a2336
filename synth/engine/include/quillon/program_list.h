#pragma once
// The readable list of programs the shipped bank is made from (tools/quillon_default_bank.txt):
// groups of shared settings and one line per program, each setting named as the host shows it.
#include "quillon/parameters.h"

#include <istream>
#include <stdexcept>
#include <string>

namespace quillon {

// A line of the list that cannot be read; what() names the line.
struct ProgramListError : std::runtime_error {
    ProgramListError(int line, const std::string& what)
        : std::runtime_error("line " + std::to_string(line) + ": " + what) {}
};

// Builds the 128 programs of the list. Each starts from the default record; its group's settings
// and then its own are applied through an engine, so quantised values are stored as the plug-in
// stores them. Throws ProgramListError (or std::runtime_error when the count is not 128).
CProgramBank readProgramList(std::istream& in);

} // namespace quillon
