// halvenor-plugin-bench on a .clap file: the same processing cases as for the VST 2.4 file,
// through the instance's process function with one stereo port each way (data32 or data64)
// and empty event lists, so the two formats' block costs can be set side by side.
#pragma once

#include <optional>

#include "clap_host.h"
#include "measure.h"

namespace halvenor::pluginbench {

// A fresh instance activated at the case's rate with the block size as its largest block,
// then the same untimed and timed repetitions as measureProcessing. Null when no instance.
std::optional<ProcessResult> measureClapProcessing(const claphost::ClapLibrary& library, const ProcessCase& c,
                                                   const Workload& workload);

}  // namespace halvenor::pluginbench
