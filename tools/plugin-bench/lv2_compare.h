// The LV2 bundle of a build timed against the VST 2.4 .so of the same build, side by side:
// for each float case, both get a fresh instance at the rate, and their timed repetitions
// alternate, so that a slow spell of a shared machine hits both alike. The figure of a case
// is the ratio of the two medians (LV2 over VST 2.4).
#pragma once

#include <ostream>
#include <string>

#include "aeffect.h"
#include "measure.h"

namespace halvenor::pluginbench {

// Prints one row per case and the largest ratio. Answers 0, or 1 when an instance could not
// be made or an output was not finite.
int compareLv2(VstPluginMainProc vstEntry, const std::string& bundleFolder, const Workload& workload,
               std::ostream& out);

}  // namespace halvenor::pluginbench
