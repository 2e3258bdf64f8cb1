// halvenor-validate on a .clap file: the checks that apply to the CLAP build.
#pragma once

#include <cstdint>
#include <string>

namespace halvenor::validate {

class Report;

// Loads the file and runs every CLAP check into report; prints the summary. The exit code.
int validateClap(const std::string& path, Report& report);

// The soak (see runSoak) through a .clap file, each change an event at its block's first frame.
int runClapSoak(const std::string& path, double seconds, bool useDouble, uint64_t seed);

}  // namespace halvenor::validate
