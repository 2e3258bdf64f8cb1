// halvenor-validate on an LV2 bundle folder (Linux): the checks that apply to LV2.
#pragma once

#include <string>

namespace halvenor::validate {

// Runs every LV2 check on the bundle in folder, printing the report; the exit code.
int validateLv2(const std::string& folder);

}  // namespace halvenor::validate
