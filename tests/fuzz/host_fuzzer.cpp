// libFuzzer target for the VST 2.4 host interface: the input bytes are read as a sequence of
// host requests (dispatcher opcodes with indices, values, pointers and floats; setParameter and
// getParameter; chunks to restore; short process calls of both sample types) and replayed
// against an instance of the effect linked into this binary. Built with AddressSanitizer and
// UndefinedBehaviorSanitizer: every buffer handed to the plug-in is a heap block of exactly
// the size the interface gives it (text width + 1, chunk length, frame count), so a write or
// read past its end is caught; wrong text termination and wrong chunk sizes trap.
//
// Input layout: one byte chooses the request, the following bytes give its arguments (see
// Reader and the cases below); when the input runs out, every further read is 0.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "factory.h"
#include "fuzz_input.h"

namespace {

namespace fuzz = halvenor::fuzz;

// The input with the VST 2.4 interface's kinds of numbers.
class Reader : public fuzz::Input {
public:
    using Input::Input;
    // Mostly small numbers (near the valid indices), sometimes any 32-bit value.
    VstInt32 index() {
        const uint8_t kind = u8();
        if (kind < 200) return static_cast<VstInt32>(kind % 8) - 2;
        return static_cast<VstInt32>(u32());
    }
    VstIntPtr value() {
        const uint8_t kind = u8();
        if (kind < 128) return static_cast<VstIntPtr>(kind % 20) - 4;
        if (kind < 250) return static_cast<VstIntPtr>(static_cast<int32_t>(u32()));
        return static_cast<VstIntPtr>(u64());
    }
    // A float: one of the awkward ones or any bit pattern.
    float anyFloat() {
        static const float kSpecial[] = {0.0f, -0.0f, 0.5f, 1.0f, -1.0f, 1e-40f, 1e30f,
                                         INFINITY, -INFINITY, NAN, 44100.0f, 8000.0f, 192000.0f,
                                         4.41e8f, 16.999f, 2147483648.0f};
        const uint8_t kind = u8();
        if (kind < 160) return kSpecial[kind % (sizeof(kSpecial) / sizeof(kSpecial[0]))];
        return f32();
    }
};

// Width of the text the host receives for a text request, or 0 when the request is not one.
std::size_t textWidth(VstInt32 opcode) {
    switch (opcode) {
        case effGetParamLabel:
        case effGetParamDisplay:
        case effGetParamName:
            return kVstMaxParamStrLen;
        case effGetProgramName:
        case effGetProgramNameIndexed:
            return kVstMaxProgNameLen;
        case effGetEffectName:
            return kVstMaxEffectNameLen;
        case effGetVendorString:
            return kVstMaxVendorStrLen;
        case effGetProductString:
            return kVstMaxProductStrLen;
        default:
            return 0;
    }
}

// Texts the plug-in must always write in full for these indices.
bool mustWrite(VstInt32 opcode, VstInt32 index) {
    switch (opcode) {
        case effGetParamLabel:
        case effGetParamDisplay:
        case effGetParamName:
            return index >= 0 && index <= 2;
        case effGetProgramName:
        case effGetEffectName:
        case effGetVendorString:
        case effGetProductString:
            return true;
        default:
            return false;
    }
}

volatile unsigned char gSink;

struct Session {
    AEffect* effect = nullptr;

    void open() {
        AudioEffect* instance = createEffectInstance();
        if (instance == nullptr) __builtin_trap();
        effect = instance->getAeffect();
    }
    void close() {
        if (effect != nullptr) effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        effect = nullptr;
    }
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }

    // A text request into a block of exactly width + 1 bytes, filled with non-zero bytes so
    // that a missing terminator shows.
    void text(VstInt32 opcode, VstInt32 index, VstIntPtr value, float opt) {
        const std::size_t width = textWidth(opcode);
        std::unique_ptr<char[]> buffer(new char[width + 1]);
        std::memset(buffer.get(), 'x', width + 1);
        dispatch(opcode, index, value, buffer.get(), opt);
        if (mustWrite(opcode, index) && buffer[width] != '\0') __builtin_trap();
        if (buffer[width] == '\0')
            for (std::size_t i = 0; i <= width; ++i) gSink = static_cast<unsigned char>(buffer[i]);
    }

    // A chunk restore from a block of exactly the given length.
    void setChunk(Reader& in, VstInt32 index) {
        const std::size_t length = in.u8() % 33;
        std::unique_ptr<unsigned char[]> bytes(new unsigned char[length]);
        for (std::size_t i = 0; i < length; ++i) bytes[i] = in.u8();
        if (dispatch(effSetChunk, index, static_cast<VstIntPtr>(length), bytes.get(), 0.0f) != 0)
            __builtin_trap();
    }

    // A chunk save: every byte of the block handed out must be readable, and it is 12 bytes.
    void getChunk(VstInt32 index) {
        std::unique_ptr<void*[]> where(new void*[1]);
        where[0] = nullptr;
        const VstIntPtr size = dispatch(effGetChunk, index, 0, where.get(), 0.0f);
        if (size != 12 || where[0] == nullptr) __builtin_trap();
        const auto* bytes = static_cast<const unsigned char*>(where[0]);
        for (VstIntPtr i = 0; i < size; ++i) gSink = bytes[i];
    }

    // A terminated string of exactly its length + 1 bytes, for requests that read one.
    void withString(Reader& in, VstInt32 opcode) {
        const std::size_t length = in.u8() % 80;
        std::unique_ptr<char[]> s(new char[length + 1]);
        for (std::size_t i = 0; i < length; ++i) s[i] = static_cast<char>(1 + in.u8() % 255);
        s[length] = '\0';
        const VstIntPtr answer = dispatch(opcode, 0, 0, s.get(), 0.0f);
        if (opcode == effCanDo && answer != 1 && answer != -1) __builtin_trap();
    }

    template <typename Sample>
    void process(Reader& in, std::size_t& frameBudget) {
        const std::size_t frames = std::min<std::size_t>(in.u16() % 300, frameBudget);
        frameBudget -= frames;
        const uint8_t kind = in.u8();
        const bool inPlace = (kind & 1) != 0;
        std::unique_ptr<Sample[]> channels[4];
        for (auto& c : channels) c.reset(new Sample[frames == 0 ? 1 : frames]);
        // Inputs: silence, tiny values, noise, or raw float bits (NaN and infinities too).
        uint32_t state = in.u32() | 1u;
        for (int c = 0; c < 2; ++c) fuzz::fillSignal(channels[c].get(), frames, static_cast<uint8_t>(kind >> 1), state);
        Sample* ins[2] = {channels[0].get(), channels[1].get()};
        Sample* outs[2] = {channels[2].get(), channels[3].get()};
        Sample** target = inPlace ? ins : outs;
        // Now and then one channel pointer is null (a host bug the plug-in must survive).
        const unsigned nulled = (kind >> 3) % 16;
        if (nulled < 4) (nulled < 2 ? ins : target)[nulled % 2] = nullptr;
        const auto count = static_cast<VstInt32>(frames);
        if constexpr (sizeof(Sample) == sizeof(float))
            effect->processReplacing(effect, ins, target, count);
        else
            effect->processDoubleReplacing(effect, ins, target, count);
        if (target[0] != nullptr && target[1] != nullptr)
            for (std::size_t i = 0; i < frames; ++i) gSink = static_cast<unsigned char>(target[0][i] != target[1][i]);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Reader in(data, size);
    Session session;
    session.open();
    std::size_t frameBudget = 8192;
    for (int step = 0; step < 400 && !in.done(); ++step) {
        switch (in.u8() % 13) {
            case 0: {  // any dispatcher request with a pointer that suits it
                const uint8_t pick = in.u8();
                const VstInt32 opcode = pick < 240 ? pick % 80 : static_cast<VstInt32>(in.u32());
                const VstInt32 index = in.index();
                const VstIntPtr value = in.value();
                const float opt = in.anyFloat();
                if (opcode == effClose) {
                    session.close();
                    session.open();
                } else if (textWidth(opcode) != 0) {
                    session.text(opcode, index, value, opt);
                } else if (opcode == effGetChunk) {
                    session.getChunk(index);
                } else if (opcode == effSetChunk) {
                    session.setChunk(in, index);
                } else if (opcode == effCanDo || opcode == effSetProgramName) {
                    session.withString(in, opcode);
                } else {
                    // Null, or a zeroed block larger than any structure of the interface.
                    std::unique_ptr<unsigned char[]> block(new unsigned char[512]());
                    session.dispatch(opcode, index, value, (in.u8() & 1) ? block.get() : nullptr, opt);
                }
                break;
            }
            case 1: {
                const VstInt32 index = in.index();
                session.effect->setParameter(session.effect, index, in.anyFloat());
                break;
            }
            case 2: {
                const VstInt32 index = in.index();
                const float v = session.effect->getParameter(session.effect, index);
                if ((index < 0 || index > 2) && v != 0.0f) __builtin_trap();
                break;
            }
            case 3:
                session.process<float>(in, frameBudget);
                break;
            case 4:
                session.process<double>(in, frameBudget);
                break;
            case 5:
                session.setChunk(in, in.u8() & 1);
                break;
            case 6:
                session.getChunk(in.u8() & 1);
                break;
            case 7: {
                static const VstInt32 kTexts[] = {effGetParamLabel, effGetParamDisplay, effGetParamName,
                                                  effGetProgramName, effGetProgramNameIndexed,
                                                  effGetEffectName, effGetVendorString, effGetProductString};
                const VstInt32 opcode = kTexts[in.u8() % 8];
                session.text(opcode, in.index(), 0, 0.0f);
                break;
            }
            case 8:
                session.withString(in, effSetProgramName);
                session.text(effGetProgramName, 0, 0, 0.0f);
                break;
            case 9:
                session.withString(in, effCanDo);
                break;
            case 10:
                session.dispatch(effSetSampleRate, 0, 0, nullptr, in.anyFloat());
                break;
            case 11:
                session.dispatch(effMainsChanged, 0, in.u8() & 1, nullptr, 0.0f);
                break;
            default:
                session.close();
                session.open();
                break;
        }
    }
    session.close();
    return 0;
}
