/*
 * Compares what a plug-in reports about itself with constants written out here, and turns
 * mismatches into text in the caller's Reasons. checkRecord only reads the record's fields; the
 * other checks ask through an EffectInstance, largely from tables of requests and expected
 * answers. A mismatch does not end a check, so one run can gather several reasons. The text and
 * index checks expect an instance still at its defaults, and checkTexts itself sets another
 * program name near its end.
 */
#include "identity_checks.h"

#include <cstdint>
#include <limits>
#include <string>

#include "product_version.h"

namespace halvenor::support::checks {

namespace {

constexpr VstInt32 kUniqueId = vstFourCC('h', 'l', 'v', 'r');
// The release's version as VST 2.4 hosts compare it, one decimal digit per part: 1.0.0 is 1000.
constexpr VstIntPtr kVendorVersion = kVersionMajor * 1000 + kVersionMinor * 100 + kVersionPatch * 10;
// Compared as a whole, so an extra flag, for example one announcing an editor, is reported just
// like a missing one.
constexpr VstInt32 kExpectedFlags = effFlagsCanReplacing | effFlagsProgramChunks |
                                    effFlagsCanDoubleReplacing;

// Takes long long so that 32-bit record fields and pointer-sized answers share one comparison
// without narrowing.
void expectInt(Reasons& why, const std::string& what, long long got, long long want) {
    if (got != want) why.add(what + " is " + std::to_string(got) + ", expected " + std::to_string(want));
}

}  // namespace

void checkRecord(const AEffect& e, Reasons& why) {
    expectInt(why, "magic", e.magic, kEffectMagic);
    expectInt(why, "uniqueID", e.uniqueID, kUniqueId);
    expectInt(why, "version", e.version, 1);
    expectInt(why, "numPrograms", e.numPrograms, 0);
    expectInt(why, "numParams", e.numParams, 3);
    expectInt(why, "numInputs", e.numInputs, 2);
    expectInt(why, "numOutputs", e.numOutputs, 2);
    expectInt(why, "flags", e.flags, kExpectedFlags);
    expectInt(why, "initialDelay", e.initialDelay, 0);
    expectInt(why, "resvd1", e.resvd1, 0);
    expectInt(why, "resvd2", e.resvd2, 0);
    // Stops at the first non-zero byte, so a filled array costs one reason and not one per byte.
    for (char c : e.future)
        if (c != 0) {
            why.add("the record's future bytes are not zero");
            break;
        }
    if (e.ioRatio != 1.0f) why.add("ioRatio is " + formatFloat(e.ioRatio) + ", expected 1");
    if (e.object == nullptr) why.add("the record has no object");
    // Only presence is tested: none of the six entries is called here, and several missing ones
    // still give one reason.
    if (e.processReplacing == nullptr || e.processDoubleReplacing == nullptr ||
        e.setParameter == nullptr || e.getParameter == nullptr || e.process == nullptr ||
        e.dispatcher == nullptr)
        why.add("a function entry of the record is null");
}

void checkFixedAnswers(EffectInstance& fx, Reasons& why) {
    struct Case {
        const char* what;
        VstInt32 opcode;
        VstInt32 index;
        VstIntPtr value;
        VstIntPtr expected;
    };
    // The rows run in this order on one instance. Two different totals, 123456 and -5, must both
    // come back, so a constant answer cannot pass. Index 77 lies outside the three parameters and
    // must still count as automatable.
    const Case cases[] = {
        {"effGetVendorVersion", effGetVendorVersion, 0, 0, kVendorVersion},
        {"effGetPlugCategory", effGetPlugCategory, 0, 0, kPlugCategEffect},
        {"effGetVstVersion", effGetVstVersion, 0, 0, 2400},
        {"effIdentify", effIdentify, 0, 0, 0x4E764566},
        {"effGetCurrentMidiProgram", effGetCurrentMidiProgram, 0, 0, -1},
        {"effSetTotalSampleToProcess 123456", effSetTotalSampleToProcess, 0, 123456, 123456},
        {"effSetTotalSampleToProcess -5", effSetTotalSampleToProcess, 0, -5, -5},
        {"effCanBeAutomated 77", effCanBeAutomated, 77, 0, 1},
        {"effOpen", effOpen, 0, 0, 0},
        {"effGetProgram", effGetProgram, 0, 0, 0},
        {"effSetProgram 3", effSetProgram, 0, 3, 0},
        {"effEditGetRect", effEditGetRect, 0, 0, 0},
        {"effEditOpen", effEditOpen, 0, 0, 0},
        {"effGetTailSize", effGetTailSize, 0, 0, 0},
        {"effSetBypass", effSetBypass, 0, 1, 0},
        {"effSetProcessPrecision", effSetProcessPrecision, 0, 1, 0},
        {"effStartProcess", effStartProcess, 0, 0, 0},
        {"effStopProcess", effStopProcess, 0, 0, 0},
        {"effProcessEvents", effProcessEvents, 0, 0, 0},
        {"effVendorSpecific", effVendorSpecific, 0, 0, 0},
        {"effBeginLoadBank", effBeginLoadBank, 0, 0, 0},
        {"opcode 9", 9, 0, 0, 0},
        {"opcode 1000", 1000, 0, 0, 0},
        {"opcode -1", -1, 0, 0, 0},
    };
    for (const Case& c : cases) expectInt(why, c.what, fx.dispatch(c.opcode, c.index, c.value), c.expected);
}

void checkCapabilities(EffectInstance& fx, Reasons& why) {
    struct Case {
        const char* text;
        VstIntPtr expected;
    };
    // The near misses each catch one kind of loose comparison: plugassend one that ignores case,
    // plugAsSen one that accepts a mere beginning, x2in2outX one that stops at the end of the
    // known text.
    const Case cases[] = {
        {"plugAsChannelInsert", 1}, {"plugAsSend", 1},           {"x2in2out", 1},
        {"plugassend", -1},         {"plugAsSend ", -1},         {"plugAs", -1},
        {"plugAsSen", -1},          {"", -1},                    {"receiveVstMidiEvent", -1},
        {"sendVstEvents", -1},      {"x2in2out\n", -1},          {"x2in2outX", -1},
        {"PLUGASSEND", -1},         {"plugAsChannelInsertX", -1},
    };
    for (const Case& c : cases)
        expectInt(why, std::string("canDo \"") + c.text + "\"", fx.canDo(c.text), c.expected);
    expectInt(why, "canDo without a text", fx.dispatch(effCanDo, 0, 0, nullptr), -1);
}

void checkTexts(EffectInstance& fx, Reasons& why) {
    // Text and answer are judged separately: a failed probe skips the text comparison but not the
    // answer, so one request can add two reasons.
    auto expectText = [&](const std::string& what, VstInt32 opcode, VstInt32 index, std::size_t width,
                          const char* expected, VstIntPtr answer) {
        const TextProbe probe = probeText(fx, opcode, index, width);
        if (!probe.ok)
            why.add(what + ": " + probe.why);
        else if (probe.text != expected)
            why.add(what + " is \"" + probe.text + "\", expected \"" + expected + "\"");
        expectInt(why, what + " answer", probe.answer, answer);
    };
    expectText("effect name", effGetEffectName, 0, kVstMaxEffectNameLen, "Halvenor", 1);
    expectText("vendor", effGetVendorString, 0, kVstMaxVendorStrLen, "Quillmere", 1);
    expectText("product", effGetProductString, 0, kVstMaxProductStrLen, "Quillmere Halvenor", 1);
    // Has to be read before the long name is set further down. The expected answer is 0, where the
    // three texts above give 1.
    expectText("program name", effGetProgramName, 0, kVstMaxProgNameLen, "Default", 0);
    const char* names[] = {"Select", "Reso", "Depth"};
    const char* defaultDisplays[] = {"8", "0.500000", "0.500000"};
    for (VstInt32 i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i);
        expectText("name " + n, effGetParamName, i, kVstMaxParamStrLen, names[i], 0);
        expectText("label " + n, effGetParamLabel, i, kVstMaxParamStrLen, "", 0);
        expectText("display " + n, effGetParamDisplay, i, kVstMaxParamStrLen, defaultDisplays[i], 0);
    }

    // Indices outside 0..2: nothing written, answer 0.
    const struct {
        const char* what;
        VstInt32 opcode;
    } parameterTexts[] = {{"name", effGetParamName}, {"label", effGetParamLabel}, {"display", effGetParamDisplay}};
    // -1 and 3 sit right beside the valid range and catch a bound that is off by one; the type's
    // two extremes catch index arithmetic that overflows.
    for (VstInt32 index : {-1, 3, 4, 100, std::numeric_limits<VstInt32>::min(), std::numeric_limits<VstInt32>::max()}) {
        for (const auto& t : parameterTexts) {
            const std::string what = std::string(t.what) + " " + std::to_string(index);
            const TextProbe probe = probeText(fx, t.opcode, index, kVstMaxParamStrLen, false);
            if (!probe.ok) why.add(what + ": " + probe.why);
            expectInt(why, what + " answer", probe.answer, 0);
        }
    }

    // A program name longer than the width is cut to it.
    char longName[] = "A program name far longer than twenty-four characters";
    fx.dispatch(effSetProgramName, 0, 0, longName);
    // With a width of 24 the text has to read "A program name far longe", followed by the closing
    // zero at index 24.
    const TextProbe cut = probeText(fx, effGetProgramName, 0, kVstMaxProgNameLen);
    if (!cut.ok) why.add("program name after a long set: " + cut.why);
    else if (cut.text != std::string(longName).substr(0, kVstMaxProgNameLen))
        why.add("a long program name comes back as \"" + cut.text + "\"");
}

void checkParameterIndices(EffectInstance& fx, Reasons& why) {
    for (VstInt32 i = 0; i < 3; ++i)
        if (fx.getParameter(i) != 0.5f) why.add("parameter " + std::to_string(i) + " starts at " + formatFloat(fx.getParameter(i)));
    // 0.25 differs from the default, so a write that strays into a real parameter shows in the
    // next loop.
    fx.setParameter(3, 0.25f);
    fx.setParameter(-1, 0.25f);
    for (VstInt32 i = 0; i < 3; ++i)
        if (fx.getParameter(i) != 0.5f) why.add("setting index 3 or -1 changed parameter " + std::to_string(i));
    if (fx.getParameter(3) != 0.0f || fx.getParameter(-1) != 0.0f)
        why.add("getParameter answers non-zero for an index outside 0..2");
    for (VstInt32 i = -1; i <= 3; ++i)
        expectInt(why, "effCanBeAutomated " + std::to_string(i), fx.dispatch(effCanBeAutomated, i), 1);
}

}  // namespace halvenor::support::checks
