#include "factory.h"

#include <cstring>
#include <initializer_list>

#include "bounded_copy.h"
#include "description.h"
#include "utf16.h"
#include "vst3_effect.h"

namespace halvenor::vst3 {

namespace {

Factory theFactory;

// A text into a record's field: the record's own characters, cut to the field and ended there.
template <std::size_t N>
void copyText(char8 (&field)[N], const char* text) {
    boundedCopy(field, text, N - 1);
}
template <std::size_t N>
void copyText(char16 (&field)[N], const char* text) {
    toUtf16(text, field, N);
}

// The sub-categories: the kind of effect, then the layout of its buses, cut to the field.
void copySubCategories(char8 (&field)[PClassInfo2::kSubCategoriesSize]) {
    std::size_t used = 0;
    for (const char* part : {kCategories.vst3SubCategory, "|", kVst3LayoutSubCategory})
        for (const char* c = part; *c != '\0' && used < sizeof field - 1; ++c) field[used++] = *c;
    field[used] = '\0';
}

// The one class in any of the three class records: what the first record holds.
template <class Info>
void describeClass(Info* info) {
    std::memset(info, 0, sizeof(Info));
    std::memcpy(info->cid, kClassId.bytes, 16);
    info->cardinality = PClassInfo::kManyInstances;
    copyText(info->category, kAudioEffectClass);
    copyText(info->name, kEffectName);
}

// The same in the two longer records, with flags, sub-categories, vendor and versions.
template <class Info>
void describeClassFully(Info* info) {
    describeClass(info);
    info->classFlags = 0;  // processor and controller are one object: never to be separated
    copySubCategories(info->subCategories);
    copyText(info->vendor, kVendorName);
    copyText(info->version, kVersionText);
    copyText(info->sdkVersion, kSdkVersionString);
}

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
    boundedCopy(info->url, kProjectUrl, PFactoryInfo::kURLSize - 1);
    boundedCopy(info->email, kContactEmail, PFactoryInfo::kEmailSize - 1);
    info->flags = PFactoryInfo::kUnicode;
    return kResultOk;
}

int32 Factory::countClasses() { return 1; }

tresult Factory::getClassInfo(int32 index, PClassInfo* info) {
    if (info == nullptr || index != 0) return kInvalidArgument;
    describeClass(info);
    return kResultOk;
}

tresult Factory::getClassInfo2(int32 index, PClassInfo2* info) {
    if (info == nullptr || index != 0) return kInvalidArgument;
    describeClassFully(info);
    return kResultOk;
}

tresult Factory::getClassInfoUnicode(int32 index, PClassInfoW* info) {
    if (info == nullptr || index != 0) return kInvalidArgument;
    describeClassFully(info);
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
