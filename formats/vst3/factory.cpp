#include "factory.h"

#include "bounded_copy.h"
#include "identity.h"
#include "utf16.h"
#include "vst3_effect.h"

namespace halvenor::vst3 {

namespace {

Factory theFactory;

}  // namespace

IPluginFactory* acquireFactory() noexcept {
    theFactory.addRef();
    return &theFactory;
}

tresult Factory::queryInterface(const char* iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    if (FUnknown::iid.matches(iid) || IPluginFactory::iid.matches(iid) || IPluginFactory2::iid.matches(iid) ||
        IPluginFactory3::iid.matches(iid)) {
        *obj = static_cast<IPluginFactory3*>(this);
        addRef();
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 Factory::addRef() { return references.fetch_add(1, std::memory_order_relaxed) + 1; }

// The object lives as long as the module; the count only tells the host how many it holds.
uint32 Factory::release() {
    uint32 count = references.load(std::memory_order_relaxed);
    while (count > 0 && !references.compare_exchange_weak(count, count - 1, std::memory_order_relaxed)) {
    }
    return count > 0 ? count - 1 : 0;
}

tresult Factory::getFactoryInfo(PFactoryInfo* info) {
    if (info == nullptr) return kInvalidArgument;
    std::memset(info, 0, sizeof(PFactoryInfo));
    boundedCopy(info->vendor, kVendorName, PFactoryInfo::kNameSize - 1);
    boundedCopy(info->url, kVendorUrl, PFactoryInfo::kURLSize - 1);
    info->flags = PFactoryInfo::kUnicode;
    return kResultOk;
}

int32 Factory::countClasses() { return 1; }

tresult Factory::getClassInfo(int32 index, PClassInfo* info) {
    if (info == nullptr || index != 0) return kInvalidArgument;
    std::memset(info, 0, sizeof(PClassInfo));
    std::memcpy(info->cid, kClassId.bytes, 16);
    info->cardinality = PClassInfo::kManyInstances;
    boundedCopy(info->category, kAudioEffectClass, PClassInfo::kCategorySize - 1);
    boundedCopy(info->name, kEffectName, PClassInfo::kNameSize - 1);
    return kResultOk;
}

tresult Factory::getClassInfo2(int32 index, PClassInfo2* info) {
    if (info == nullptr || index != 0) return kInvalidArgument;
    std::memset(info, 0, sizeof(PClassInfo2));
    std::memcpy(info->cid, kClassId.bytes, 16);
    info->cardinality = PClassInfo::kManyInstances;
    boundedCopy(info->category, kAudioEffectClass, PClassInfo::kCategorySize - 1);
    boundedCopy(info->name, kEffectName, PClassInfo::kNameSize - 1);
    info->classFlags = 0;  // processor and controller are one object: never to be separated
    boundedCopy(info->subCategories, kSubCategories, PClassInfo2::kSubCategoriesSize - 1);
    boundedCopy(info->vendor, kVendorName, PClassInfo2::kVendorSize - 1);
    boundedCopy(info->version, kVersionText, PClassInfo2::kVersionSize - 1);
    boundedCopy(info->sdkVersion, kSdkVersionString, PClassInfo2::kVersionSize - 1);
    return kResultOk;
}

tresult Factory::getClassInfoUnicode(int32 index, PClassInfoW* info) {
    if (info == nullptr || index != 0) return kInvalidArgument;
    std::memset(info, 0, sizeof(PClassInfoW));
    std::memcpy(info->cid, kClassId.bytes, 16);
    info->cardinality = PClassInfo::kManyInstances;
    boundedCopy(info->category, kAudioEffectClass, PClassInfo::kCategorySize - 1);
    toUtf16(kEffectName, info->name, PClassInfo::kNameSize);
    info->classFlags = 0;
    boundedCopy(info->subCategories, kSubCategories, PClassInfo2::kSubCategoriesSize - 1);
    toUtf16(kVendorName, info->vendor, PClassInfo2::kVendorSize);
    toUtf16(kVersionText, info->version, PClassInfo2::kVersionSize);
    toUtf16(kSdkVersionString, info->sdkVersion, PClassInfo2::kVersionSize);
    return kResultOk;
}

tresult Factory::createInstance(FIDString cid, FIDString iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    if (cid == nullptr || iid == nullptr) return kInvalidArgument;
    if (!kClassId.matches(cid)) return kNoInterface;
    Vst3Effect* effect = Vst3Effect::create();
    if (effect == nullptr) return kOutOfMemory;
    const tresult answer = effect->queryInterface(iid, obj);
    effect->release();  // the object lives on only through the reference just handed out
    return answer;
}

// The effect needs nothing from the host's context.
tresult Factory::setHostContext(FUnknown* /*context*/) { return kResultOk; }

}  // namespace halvenor::vst3
