/*
 * Prints the outcome of each check to standard output and counts passes, failures and skips for a
 * closing summary. A check gathers its reasons while it runs and hands them to verdict, where an
 * empty list means pass and the detail is printed only then. INFO lines change no count.
 */
#include <iostream>

#include "validate.h"

namespace halvenor::validate {

void Report::pass(const std::string& name, const std::string& detail) {
    ++passed_;
    std::cout << "PASS " << name << (detail.empty() ? "" : ": " + detail) << std::endl;
}

void Report::fail(const std::string& name, const std::vector<std::string>& reasons) {
    ++failed_;
    std::cout << "FAIL " << name << std::endl;
    for (const std::string& r : reasons) std::cout << "     - " << r << std::endl;
}

void Report::skip(const std::string& name, const std::string& why) {
    ++skipped_;
    std::cout << "SKIP " << name << ": " << why << std::endl;
}

void Report::info(const std::string& name, const std::string& text) {
    std::cout << "INFO " << name << ": " << text << std::endl;
}

void Report::verdict(const std::string& name, const std::vector<std::string>& reasons,
                     const std::string& detail) {
    if (reasons.empty())
        pass(name, detail);
    else
        fail(name, reasons);
}

void Report::summary() const {
    std::cout << "validate: " << passed_ << " passed, " << failed_ << " failed, " << skipped_
              << " skipped" << std::endl;
}

// On null the failure has already been printed and counted under the check's name, so the caller
// should just return without a verdict of its own.
std::unique_ptr<EffectInstance> startedOrFail(Context& ctx, const std::string& check, float rate,
                                              VstInt32 blockSize) {
    auto fx = createMatched(ctx.entry);
    if (!fx) {
        ctx.report.fail(check, {"the entry answered null"});
        return nullptr;
    }
    startInstance(*fx, rate, blockSize);
    return fx;
}

}  // namespace halvenor::validate
