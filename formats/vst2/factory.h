// The factory behind the exported entry: one new effect instance per call. The effect's
// adapter class defines it (halvenor.cpp); the entry only declares and calls it.
#pragma once

#include "audioeffect.h"

// Builds one instance in freshly obtained, zero-filled storage. Null when storage cannot be
// had or construction fails; in that case everything obtained has been released again.
AudioEffect* createEffectInstance(audioMasterCallback audioMaster) noexcept;
