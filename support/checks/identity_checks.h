// What every host sees of the plug-in before any audio: the record's fields, the dispatcher's
// fixed answers, the capabilities, the texts (each read into a guarded buffer) and the
// parameter indices. The validator reports these; the plug-in tests require them. Each adds
// one reason per wrong answer.
#pragma once

#include "plugin_driving.h"

namespace halvenor::support::checks {

// Magic, identifier, version, counts, flags, delay, ratio, reserved fields, function entries.
void checkRecord(const AEffect& effect, Reasons& why);
// Vendor version, category, interface version, the fixed answers of the other requests.
void checkFixedAnswers(EffectInstance& fx, Reasons& why);
// The three capabilities, matched exactly; anything else and no text are refused.
void checkCapabilities(EffectInstance& fx, Reasons& why);
// Names, vendor, product, program name, and the parameters' names, labels and displays at
// their defaults: exactly width + 1 bytes written each; nothing written for an index outside
// 0..2. A program name longer than the width comes back cut to it.
void checkTexts(EffectInstance& fx, Reasons& why);
// Defaults of the values, indices outside 0..2 ignored and read as 0, every index automatable.
void checkParameterIndices(EffectInstance& fx, Reasons& why);

}  // namespace halvenor::support::checks
