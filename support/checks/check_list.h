// The survival checks' report (the test hosts' lifecycle and survive commands): a line per
// check, "ok   what" or "FAIL what", then the counts.
#pragma once

#include <string>

namespace halvenor::support {

class CheckList {
public:
    void operator()(bool ok, const std::string& what);
    // Prints "N passed, M failed"; 0 when none failed, else 1.
    int finish() const;

private:
    int passed_ = 0, failed_ = 0;
};

}  // namespace halvenor::support
