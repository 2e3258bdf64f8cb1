// A VST 3 instance behind a VST 2.4 record, for the tools written against that record (the
// plug-in benchmark, the validator): each record call is turned into the calls a VST 3 host
// makes. Switching on sets the processing up and activates; a block is one process call whose
// queues hold the values set since the last block (at offset 0); the chunk is the component
// state. Only one bundle is used at a time.
#pragma once

#include <string>

#include "aeffect.h"
#include "host_objects.h"

namespace halvenor::vst3host {

// Loads the bundle (once) and answers the entry that makes records over its instances; null
// when the bundle does not load (why tells).
VstPluginMainProc vst3AsVst2Entry(const std::string& bundle, std::string& why);

// Unloads the bundle loaded above; every record must be closed first.
void unloadVst3AsVst2();

// True for a path naming a VST 3 bundle folder (ending in .vst3).
bool isVst3Bundle(const std::string& path);

}  // namespace halvenor::vst3host
