// The host's side of the VST 3 interface for the test host and the tests: loading a bundle,
// a memory stream, parameter queues, the host application and a component handler. Every host
// object counts the references the plug-in takes, so a check can require that none are left.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "host_dump.h"
#include "module_file.h"
#include "vst3_interfaces.h"

namespace halvenor::vst3host {

using namespace halvenor::vst3;

// The binary inside a bundle folder for this build's platform:
// Contents/x86_64-win/<stem>.vst3, Contents/x86-win/<stem>.vst3 or Contents/<machine>-linux/<stem>.so
// (x86_64, aarch64, armv7l).
std::string bundleBinary(const std::string& bundle);

// A loaded module: the entry points called as a host calls them (ModuleEntry or InitDll after
// loading, ModuleExit or ExitDll before unloading).
class Module {
public:
    explicit Module(const std::string& bundle);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    bool ok() const { return file.ok() && getFactory != nullptr && entered; }
    const std::string& error() const { return message; }
    // A new reference to the factory (the caller releases it).
    IPluginFactory* factory() const { return getFactory(); }

private:
    support::ModuleFile file;
    GetPluginFactoryProc getFactory = nullptr;
    bool entered = false;
    std::string message;
};

// Host objects start with one reference, the host's own. references() - 1 is what the plug-in
// still holds.
template <class Interface>
class Counted : public Interface {
public:
    tresult HALVENOR_VST3_API queryInterface(const char* iid, void** obj) override {
        if (obj == nullptr) return kInvalidArgument;
        if (FUnknown::iid.matches(iid) || Interface::iid.matches(iid)) {
            *obj = static_cast<Interface*>(this);
            addRef();
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 HALVENOR_VST3_API addRef() override { return ++count; }
    uint32 HALVENOR_VST3_API release() override { return --count; }
    uint32 references() const { return count.load(); }

private:
    std::atomic<uint32> count{1};
};

// A growable byte stream with one read/write position. limit caps what read hands out (a stream
// that breaks off); failReads makes every read fail.
class MemoryStream final : public Counted<IBStream> {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<unsigned char> bytes) : data(std::move(bytes)) {}
    tresult HALVENOR_VST3_API read(void* buffer, int32 numBytes, int32* numBytesRead) override;
    tresult HALVENOR_VST3_API write(void* buffer, int32 numBytes, int32* numBytesWritten) override;
    tresult HALVENOR_VST3_API seek(int64 pos, int32 mode, int64* result) override;
    tresult HALVENOR_VST3_API tell(int64* pos) override;

    std::vector<unsigned char> data;
    std::size_t position = 0;
    bool failReads = false;
    // At most this many bytes per read call (0: no limit), to test piecewise reading.
    int32 chunk = 0;
};

class ParamQueue final : public Counted<IParamValueQueue> {
public:
    explicit ParamQueue(ParamID id) : id(id) {}
    ParamID HALVENOR_VST3_API getParameterId() override { return id; }
    int32 HALVENOR_VST3_API getPointCount() override { return static_cast<int32>(points.size()); }
    tresult HALVENOR_VST3_API getPoint(int32 index, int32* sampleOffset, ParamValue* value) override;
    tresult HALVENOR_VST3_API addPoint(int32 sampleOffset, ParamValue value, int32* index) override;

    ParamID id;
    struct Point {
        int32 offset;
        double value;
    };
    std::vector<Point> points;
};

class ParamChanges final : public Counted<IParameterChanges> {
public:
    int32 HALVENOR_VST3_API getParameterCount() override { return static_cast<int32>(queues.size()); }
    IParamValueQueue* HALVENOR_VST3_API getParameterData(int32 index) override;
    IParamValueQueue* HALVENOR_VST3_API addParameterData(const ParamID* id, int32* index) override;
    // Adds a point, keeping each queue sorted by offset (a point at an equal offset replaces).
    void add(ParamID id, int32 offset, double value);
    void clear() { queues.clear(); }
    bool empty() const { return queues.empty(); }

    std::vector<std::unique_ptr<ParamQueue>> queues;
};

class HostApplication final : public Counted<IHostApplication> {
public:
    tresult HALVENOR_VST3_API getName(char16* name) override;
    tresult HALVENOR_VST3_API createInstance(char* cid, char* iid, void** obj) override;
};

class ComponentHandler final : public Counted<IComponentHandler> {
public:
    tresult HALVENOR_VST3_API beginEdit(ParamID) override { ++edits; return kResultOk; }
    tresult HALVENOR_VST3_API performEdit(ParamID, ParamValue) override { ++edits; return kResultOk; }
    tresult HALVENOR_VST3_API endEdit(ParamID) override { ++edits; return kResultOk; }
    tresult HALVENOR_VST3_API restartComponent(int32) override { ++edits; return kResultOk; }
    int edits = 0;
};

// One instance with its three faces, created and driven as a host does.
struct Instance {
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;
    // release() answers of the faces, last one last (0 there means the object is gone).
    std::vector<uint32> releaseAnswers;

    ~Instance() { releaseAll(); }
    // Releases every face held; answers the last release's count (0 when the object is gone).
    uint32 releaseAll();
};

// createInstance of the factory's first class with the IComponent id, then queryInterface for
// the processor and the controller. False (with a message) when any step fails.
bool createInstance(IPluginFactory* factory, Instance& out, std::string& message);

// The host's order up to processing: initialize, handler, state sync, arrangement, setup, bus
// activation, setActive(1), setProcessing(1).
bool startUp(Instance& fx, HostApplication& host, ComponentHandler& handler, int32 sampleSize, double rate,
             int32 maxBlock, std::string& message);
// setProcessing(0), setActive(0), setComponentHandler(null), terminate.
void shutDown(Instance& fx);

// One stereo block's process data over the given channel arrays, 32 or 64 bits by the sample
// type: one bus each way, the changes as the input queues, no transport information. Not
// copyable, as the data points at the buses beside it.
template <typename Sample>
struct StereoBlock {
    StereoBlock(Sample** inputs, Sample** outputs, int32 frames, IParameterChanges* changes = nullptr) {
        in.numChannels = out.numChannels = 2;
        if constexpr (sizeof(Sample) == 8) {
            in.channelBuffers64 = inputs;
            out.channelBuffers64 = outputs;
        } else {
            in.channelBuffers32 = inputs;
            out.channelBuffers32 = outputs;
        }
        data.symbolicSampleSize = sizeof(Sample) == 8 ? kSample64 : kSample32;
        data.numSamples = frames;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &in;
        data.outputs = &out;
        data.inputParameterChanges = changes;
    }
    StereoBlock(const StereoBlock&) = delete;
    StereoBlock& operator=(const StereoBlock&) = delete;

    AudioBusBuffers in{}, out{};
    ProcessData data{};
};

// Text helpers.
std::string fromUtf16(const char16* s, std::size_t units);
std::vector<char16> toUtf16(const std::string& s);
using support::hexOf;
using support::parseHex;
// The id's text form: its four words as 32 upper-case hex digits.
std::string uidText(const char* bytes16);

}  // namespace halvenor::vst3host
