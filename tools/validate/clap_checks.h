// halvenor-validate on a .clap file: the checks that apply to the CLAP build.
#pragma once

#include <string>

namespace halvenor::validate {

class Report;

// Loads the file and runs every CLAP check into report; prints the summary. The exit code.
int validateClap(const std::string& path, Report& report);

}  // namespace halvenor::validate
