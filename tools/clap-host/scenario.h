// The fixed audio run through a .clap file: support's host plan (fixed_run.h), the values
// before a block and, with RunOptions::changes, the changes inside blocks given to the plug-in
// as events at their frames. A VST 2.4 file renders the same plan with support's runVst2File.
#pragma once

#include "clap_host.h"
#include "fixed_run.h"

namespace halvenor::claphost {

using support::RunOptions;
using support::RunResult;

// Renders the run through a .clap file (a fresh thread creates the instance).
RunResult runClap(const ClapLibrary& library, const RunOptions& options);

}  // namespace halvenor::claphost
