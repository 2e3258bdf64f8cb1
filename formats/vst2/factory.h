// The factory behind the exported entry: one new effect instance per call. The effect's
// adapter class defines it (vst2_effect.cpp); the entry only declares and calls it.
#pragma once

#include "audioeffect.h"

// Builds one instance in freshly obtained, zero-filled storage; null when no storage can be had.
// The instance never calls the host, so it needs no callback.
AudioEffect* createEffectInstance() noexcept;
