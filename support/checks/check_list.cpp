/*
 * Prints and counts each verdict as it arrives, then turns the counts into a 0 or 1 result.
 */
#include "check_list.h"

#include <iostream>

namespace halvenor::support {

void CheckList::operator()(bool ok, const std::string& what) {
    std::cout << (ok ? "ok   " : "FAIL ") << what << "\n";
    (ok ? passed_ : failed_)++;
}

int CheckList::finish() const {
    std::cout << passed_ << " passed, " << failed_ << " failed\n";
    return failed_ == 0 ? 0 : 1;
}

}  // namespace halvenor::support
