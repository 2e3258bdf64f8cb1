// The module's factory: one class, the effect. A single object for the whole module whose
// count goes up with every hand-out (GetPluginFactory, queryInterface) and down with release.
#pragma once

#include <atomic>

#include "vst3_interfaces.h"

namespace halvenor::vst3 {

class Factory final : public IPluginFactory3 {
public:
    tresult HALVENOR_VST3_API queryInterface(const char* iid, void** obj) override;
    uint32 HALVENOR_VST3_API addRef() override;
    uint32 HALVENOR_VST3_API release() override;
    tresult HALVENOR_VST3_API getFactoryInfo(PFactoryInfo* info) override;
    int32 HALVENOR_VST3_API countClasses() override;
    tresult HALVENOR_VST3_API getClassInfo(int32 index, PClassInfo* info) override;
    tresult HALVENOR_VST3_API createInstance(FIDString cid, FIDString iid, void** obj) override;
    tresult HALVENOR_VST3_API getClassInfo2(int32 index, PClassInfo2* info) override;
    tresult HALVENOR_VST3_API getClassInfoUnicode(int32 index, PClassInfoW* info) override;
    tresult HALVENOR_VST3_API setHostContext(FUnknown* context) override;

private:
    std::atomic<uint32> references{0};
};

// The module's factory, with one more reference for the caller.
IPluginFactory* acquireFactory() noexcept;

}  // namespace halvenor::vst3
