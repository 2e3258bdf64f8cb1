// The built VST 3 bundle of this build, loaded as a host loads it: interface ids and result
// codes as the platform lays them out, the class, parameters and texts, the state rules, and
// the processor's reading of the host's queues.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "description.h"
#include "fresh_thread.h"
#include "host_float_mode.h"
#include "host_objects.h"
#include "state.h"
#include "tail.h"

using namespace halvenor::vst3host;
namespace support = halvenor::support;

namespace {

// The static local loads the bundle on the first call and keeps it until the program ends, so the
// tests share one module and plug-in code stays mapped while objects made from it live. Each test
// takes the factory from here and gives its reference back with release.
const Module& module() {
    static Module loaded(HALVENOR_VST3_BUNDLE);
    return loaded;
}

// ---------------------------------------------------------------------------------------------
// Ids: the four words and the bytes each platform stores.

struct IdCase {
    // Serves as the failure label and also as the key by which
    // ThePluginAnswersExactlyItsInterfaces decides whether an id is offered, so renaming a row
    // changes what that test expects.
    const char* name;
    Uid uid;
    // The 16 bytes in memory order on Windows, written as 32 hex digits.
    const char* windows;
    // The bytes on the other platforms. They equal the id's text form, so this column is the
    // expected text on Windows too.
    const char* other;
};

// Only the first eight bytes differ between the columns: Windows stores the first word
// byte-reversed and swaps the bytes within each half of the second. IPluginBase's 22888DDB
// 156E45AE becomes DB8D8822 6E15AE45, while the last eight bytes stay as they are. The FUnknown
// row is alike in both because those eight bytes are zero.
const IdCase kIds[] = {
    {"FUnknown", FUnknown::iid, "0000000000000000C000000000000046", "0000000000000000C000000000000046"},
    {"IPluginBase", IPluginBase::iid, "DB8D88226E15AE458358B34808190625", "22888DDB156E45AE8358B34808190625"},
    {"IPluginFactory", IPluginFactory::iid, "1C814D7A11521F4AAED9D2EE0B43BF9F", "7A4D811C52114A1FAED9D2EE0B43BF9F"},
    {"IPluginFactory2", IPluginFactory2::iid, "50B607004BF20B4CA464EDB9F00B2ABB", "0007B650F24B4C0BA464EDB9F00B2ABB"},
    {"IPluginFactory3", IPluginFactory3::iid, "ABA2554523C1574E9B12291036878931", "4555A2ABC1234E579B12291036878931"},
    {"IBStream", IBStream::iid, "A26EBFC3993052479B6BF9901EE33E9B", "C3BF6EA2309947529B6BF9901EE33E9B"},
    {"IComponent", IComponent::iid, "31FF31E8D5F20143928EBBEE25697802", "E831FF31F2D54301928EBBEE25697802"},
    {"IAudioProcessor", IAudioProcessor::iid, "993F0442DAB73C45A569E79D9AAEC33D", "42043F99B7DA453CA569E79D9AAEC33D"},
    {"IProcessContextRequirements", IProcessContextRequirements::iid, "0343652A76EF3D4E95B5FE83730EF6D0",
     "2A654303EF764E3D95B5FE83730EF6D0"},
    {"IEditController", IEditController::iid, "E3BBD7DC42778D44A874AACC979C759E", "DCD7BBE37742448DA874AACC979C759E"},
    {"IComponentHandler", IComponentHandler::iid, "A3BEA093D00BDB458E890B0CC1E46AC6",
     "93A0BEA30BD045DB8E890B0CC1E46AC6"},
    {"IParameterChanges", IParameterChanges::iid, "639677A4B60B564AB44384A8466FEB9D",
     "A47796630BB64A56B44384A8466FEB9D"},
    {"IParamValueQueue", IParamValueQueue::iid, "183A260107ED6F4F98C9D3564686F9BA", "01263A18ED074F6F98C9D3564686F9BA"},
    {"IHostApplication", IHostApplication::iid, "CC95E5582DDB69498B6AAF8C36A664E5", "58E595CCDB2D49698B6AAF8C36A664E5"},
    {"IConnectionPoint", kIConnectionPointIid, "6F15A4706E6E2640989148BFAA60D8D1", "70A4156F6E6E4026989148BFAA60D8D1"},
    {"IUnitInfo", kIUnitInfoIid, "B5D64B3D3A91D24FA886E768A5EB92C1", "3D4BD6B5913A4FD2A886E768A5EB92C1"},
    {"IMidiMapping", kIMidiMappingIid, "F7F90FDFB7496946B63AB7327ADBF5E5", "DF0FF9F749B74669B63AB7327ADBF5E5"},
    {"IEditController2", kIEditController2Iid, "59FE4E7F20F36749AC27A3AEAFB63038", "7F4EFE59F3204967AC27A3AEAFB63038"},
};

std::vector<unsigned char> bytesOf(const char* hex) {
    std::vector<unsigned char> out;
    parseHex(hex, out);
    return out;
}

// The choice falls at compile time, so a run checks the column of the platform it was built for
// and leaves the other unread.
const char* platformBytes(const IdCase& c) {
#ifdef _WIN32
    return c.windows;
#else
    return c.other;
#endif
}

TEST(Vst3Ids, EveryIdHasThePlatformsBytesAndOneTextForm) {
    for (const IdCase& c : kIds) {
        const std::vector<unsigned char> expected = bytesOf(platformBytes(c));
        // A mistyped row must stop here, since the comparison below reads 16 bytes from the parsed
        // vector whatever its length.
        ASSERT_EQ(expected.size(), 16u) << c.name;
        EXPECT_EQ(0, std::memcmp(c.uid.bytes, expected.data(), 16)) << c.name;
        EXPECT_EQ(uidText(c.uid.bytes), c.other) << c.name;  // the text form is the words in order
    }
}

// The plug-in answers the ids as raw bytes from the table (not through the header's helper),
// and only the ones it implements.
TEST(Vst3Ids, ThePluginAnswersExactlyItsInterfaces) {
    IPluginFactory* factory = module().factory();
    ASSERT_NE(factory, nullptr);
    Instance fx;
    std::string message;
    ASSERT_TRUE(createInstance(factory, fx, message)) << message;
    for (const IdCase& c : kIds) {
        const std::string name = c.name;
        // The list holds what the effect object itself answers. The factory's ids and the host's
        // own interfaces are in the table as ids it must refuse, so a new interface on the effect
        // needs its name added here.
        const bool offered = name == "FUnknown" || name == "IPluginBase" || name == "IComponent" ||
                             name == "IAudioProcessor" || name == "IEditController" ||
                             name == "IProcessContextRequirements";
        const std::vector<unsigned char> raw = bytesOf(platformBytes(c));
        // A non-null start value makes the null check below mean something: a refused query has to
        // write null itself, and one that left the pointer alone would show up as an offered
        // interface.
        void* obj = reinterpret_cast<void*>(1);
        const tresult answer = fx.component->queryInterface(reinterpret_cast<const char*>(raw.data()), &obj);
        EXPECT_EQ(answer, offered ? kResultOk : kNoInterface) << c.name;
        EXPECT_EQ(obj != nullptr, offered) << c.name;
        // A successful query hands over a reference. Without this release the count after
        // releaseAll could not come down to 0.
        if (obj != nullptr) static_cast<FUnknown*>(obj)->release();
    }
    EXPECT_EQ(fx.releaseAll(), 0u);
    EXPECT_EQ(factory->release(), 0u);
}

TEST(Vst3Ids, ResultCodesOfThePlatform) {
#ifdef _WIN32
    // The failure codes have the top bit set and do not fit a positive int32, so they are written
    // unsigned and cast. The order is that of the constants in actual below, which the loop pairs
    // by index.
    const int32 expected[] = {0, 1, static_cast<int32>(0x80004002u), static_cast<int32>(0x80070057u),
                              static_cast<int32>(0x80004001u), static_cast<int32>(0x80004005u),
                              static_cast<int32>(0x8000FFFFu), static_cast<int32>(0x8007000Eu)};
#else
    // Away from Windows the codes are small numbers: kNoInterface is -1 and the errors after it
    // count up from 2.
    const int32 expected[] = {0, 1, -1, 2, 3, 4, 5, 6};
#endif
    const int32 actual[] = {kResultOk,       kResultFalse,   kNoInterface,    kInvalidArgument,
                            kNotImplemented, kInternalError, kNotInitialized, kOutOfMemory};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(actual[i], expected[i]) << i;
}

// The id is spelled out here instead of being taken from the description, so an edit to the
// description's words fails this test. Hosts find a saved plug-in by this id, and a different one
// would leave existing projects without their effect.
TEST(Vst3Ids, TheClassIdNeverChanges) {
    IPluginFactory* factory = module().factory();
    PClassInfo info{};
    ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
    EXPECT_EQ(uidText(info.cid), "EAF9A079DEB7DB8A3CE56E73FC16DA10");
    EXPECT_STREQ(info.category, "Audio Module Class");
    EXPECT_STREQ(info.name, "Halvenor");
    EXPECT_EQ(info.cardinality, 0x7FFFFFFF);
    factory->release();
}

// What a host reads of the factory and of its class is the description: vendor, home and
// contact, the class's id and name, the sub-categories of the effect's kind and bus layout,
// and the project's version, in each of the three class records.
TEST(Vst3Description, FactoryAndClassInfoAreTheDescription) {
    IPluginFactory* factory = module().factory();
    PFactoryInfo fi;
    // The record is filled with a non-zero pattern first, so a field or string terminator that
    // getFactoryInfo does not write cannot pass as a zero that was there before.
    std::memset(&fi, 0x55, sizeof fi);
    ASSERT_EQ(factory->getFactoryInfo(&fi), kResultOk);
    EXPECT_STREQ(fi.vendor, halvenor::kVendorName);
    EXPECT_STREQ(fi.url, halvenor::kProjectUrl);
    EXPECT_STREQ(fi.email, halvenor::kContactEmail);
    EXPECT_EQ(fi.flags, PFactoryInfo::kUnicode);

    // The class id is built from its four words by the same helper that lays out bytes per
    // platform. Comparing the text forms then gives one expectation for both layouts.
    const Uid cid = Uid::of(halvenor::kVst3ClassIdWords[0], halvenor::kVst3ClassIdWords[1],
                            halvenor::kVst3ClassIdWords[2], halvenor::kVst3ClassIdWords[3]);
    // VST 3 separates sub-categories with a vertical bar, so the expected string is the effect's
    // kind, a bar and the layout name.
    const std::string subCategories =
        std::string(halvenor::kCategories.vst3SubCategory) + "|" + halvenor::kVst3LayoutSubCategory;
    PClassInfo c1{};
    ASSERT_EQ(factory->getClassInfo(0, &c1), kResultOk);
    EXPECT_EQ(uidText(c1.cid), uidText(cid.bytes));
    EXPECT_STREQ(c1.name, halvenor::kEffectName);

    // The later class records are reached only through IPluginFactory3. The query adds a reference
    // of its own, which is why factory3 and factory are both released at the end.
    void* f3 = nullptr;
    ASSERT_EQ(factory->queryInterface(IPluginFactory3::iid.bytes, &f3), kResultOk);
    auto* factory3 = static_cast<IPluginFactory3*>(f3);
    PClassInfo2 c2{};
    ASSERT_EQ(factory3->getClassInfo2(0, &c2), kResultOk);
    EXPECT_EQ(uidText(c2.cid), uidText(cid.bytes));
    EXPECT_STREQ(c2.name, halvenor::kEffectName);
    EXPECT_EQ(c2.subCategories, subCategories);
    EXPECT_STREQ(c2.vendor, halvenor::kVendorName);
    EXPECT_STREQ(c2.version, HALVENOR_PROJECT_VERSION);
    // In this record the id and sub-categories stay narrow while name, vendor and version are
    // UTF-16. Those three are converted before comparing, with 64 as the bound on the characters
    // read.
    PClassInfoW cw{};
    ASSERT_EQ(factory3->getClassInfoUnicode(0, &cw), kResultOk);
    EXPECT_EQ(uidText(cw.cid), uidText(cid.bytes));
    EXPECT_EQ(fromUtf16(cw.name, 64), halvenor::kEffectName);
    EXPECT_EQ(cw.subCategories, subCategories);
    EXPECT_EQ(fromUtf16(cw.vendor, 64), halvenor::kVendorName);
    EXPECT_EQ(fromUtf16(cw.version, 64), HALVENOR_PROJECT_VERSION);
    factory3->release();
    factory->release();
}

// ---------------------------------------------------------------------------------------------
// Vtable slots and the calling convention, independent of the class declarations: the faces
// are called through plain function pointers taken from their tables at the slot numbers of
// the interface, with the object passed first (on Windows i386 as __stdcall, callee popping).

template <class Fn>
Fn slot(void* face, int index) {
    // An interface pointer points at an object whose first word is the address of its method
    // table, so one read through it gives the table.
    void** table = *static_cast<void***>(face);
    Fn fn = nullptr;
    // The entry is copied as bytes because the table is typed as object pointers, and a plain cast
    // from those to a function pointer is not portable C++.
    std::memcpy(&fn, &table[index], sizeof fn);
    return fn;
}

TEST(Vst3Slots, MethodsSitInTheirSlots) {
    IPluginFactory* factory = module().factory();
    void* f = factory;
    // Slots 0 to 2 belong to FUnknown (queryInterface, addRef, release), so an interface's own
    // methods start at 3. The factory has getFactoryInfo there and countClasses next, at 4.
    EXPECT_EQ(slot<int32(HALVENOR_VST3_API*)(void*)>(f, 4)(f), 1);  // countClasses
    PClassInfoW wide{};
    void* f3 = nullptr;
    ASSERT_EQ(factory->queryInterface(IPluginFactory3::iid.bytes, &f3), kResultOk);
    // Derived interfaces append to their base's table: IPluginFactory fills slots 3 to 6,
    // IPluginFactory2 adds 7, and the Unicode class record comes at 8.
    EXPECT_EQ((slot<tresult(HALVENOR_VST3_API*)(void*, int32, PClassInfoW*)>(f3, 8)(f3, 0, &wide)), kResultOk);
    EXPECT_EQ(fromUtf16(wide.name, 64), "Halvenor");

    Instance fx;
    std::string message;
    ASSERT_TRUE(createInstance(factory, fx, message)) << message;
    // The three addresses come from the matching interface pointers. Faces of one object can have
    // separate tables, so using c where p belongs would call a method of another interface.
    void* c = fx.component;
    void* p = fx.processor;
    void* e = fx.controller;
    // A null host context is accepted here. The matching terminate goes through slot 4 below,
    // before the instance is released.
    EXPECT_EQ((slot<tresult(HALVENOR_VST3_API*)(void*, FUnknown*)>(c, 3)(c, nullptr)), kResultOk);  // initialize
    EXPECT_EQ((slot<int32(HALVENOR_VST3_API*)(void*, int32, int32)>(c, 7)(c, kAudio, kOutput)), 1);  // getBusCount
    EXPECT_EQ((slot<int32(HALVENOR_VST3_API*)(void*, int32, int32)>(c, 7)(c, kEvent, kInput)), 0);
    EXPECT_EQ((slot<tresult(HALVENOR_VST3_API*)(void*, int32)>(p, 5)(p, kSample64)), kResultTrue);  // canProcessSampleSize
    // 7 is neither of the two sample sizes, and the answer is kResultFalse, a plain no, not an
    // error code.
    EXPECT_EQ((slot<tresult(HALVENOR_VST3_API*)(void*, int32)>(p, 5)(p, 7)), kResultFalse);
    EXPECT_EQ((slot<uint32(HALVENOR_VST3_API*)(void*)>(p, 6)(p)), 0u);  // getLatencySamples
    ProcessSetup setup{kRealtime, kSample32, 256, 48000.0};
    EXPECT_EQ((slot<tresult(HALVENOR_VST3_API*)(void*, ProcessSetup*)>(p, 7)(p, &setup)), kResultOk);  // setupProcessing
    // Null process data is refused with an error code even after a valid setup.
    EXPECT_EQ((slot<tresult(HALVENOR_VST3_API*)(void*, ProcessData*)>(p, 9)(p, nullptr)), kInvalidArgument);  // process
    EXPECT_EQ((slot<int32(HALVENOR_VST3_API*)(void*)>(e, 8)(e)), 3);  // getParameterCount
    // The value set through slot 15 is read back through slot 14, so the pair checks both slots
    // and the passing of a double argument and a double result. 0.25 is exact in binary, which
    // allows plain equality.
    EXPECT_EQ((slot<tresult(HALVENOR_VST3_API*)(void*, ParamID, double)>(e, 15)(e, 1, 0.25)), kResultOk);  // setParamNormalized
    EXPECT_EQ((slot<double(HALVENOR_VST3_API*)(void*, ParamID)>(e, 14)(e, 1)), 0.25);  // getParamNormalized
    String128 text{};
    EXPECT_EQ((slot<tresult(HALVENOR_VST3_API*)(void*, ParamID, double, char16*)>(e, 10)(e, 0, 1.0, text)), kResultOk);
    EXPECT_EQ(fromUtf16(text, 128), "16");  // getParamStringByValue
    EXPECT_EQ((slot<double(HALVENOR_VST3_API*)(void*, ParamID, double)>(e, 12)(e, 2, 0.75)), 0.75);  // normalizedParamToPlain
    EXPECT_EQ((slot<void*(HALVENOR_VST3_API*)(void*, const char*)>(e, 17)(e, "editor")), nullptr);  // createView
    EXPECT_EQ((slot<tresult(HALVENOR_VST3_API*)(void*)>(c, 4)(c)), kResultOk);  // terminate
    EXPECT_EQ(fx.releaseAll(), 0u);
    static_cast<FUnknown*>(f3)->release();
    EXPECT_EQ(factory->release(), 0u);
}

// ---------------------------------------------------------------------------------------------
// One started instance with the same noise seeds every time.

class Vst3Effect : public ::testing::Test {
protected:
    // A fatal failure here makes googletest skip the test body but still run TearDown.
    void SetUp() override { ASSERT_TRUE(make(fx)); }
    // The order matters: the instance is shut down and released first, and only then is the
    // handler's count read. A count of 1 is the handler's own reference, so anything higher means
    // the controller still holds it. The factory goes last.
    void TearDown() override {
        shutDown(fx);
        EXPECT_EQ(fx.releaseAll(), 0u);
        EXPECT_EQ(handler.references(), 1u);
        EXPECT_EQ(factory->release(), 0u);
    }

    // Makes and starts an instance at 44100 Hz with blocks of up to 1024 frames. Reseeding
    // std::rand before each creation gives instances made one after another the same noise, and
    // the tests that compare two instances sample for sample depend on it.
    bool make(Instance& out, int32 sampleSize = kSample32) {
        // The factory is fetched once per fixture even when a test makes several instances, since
        // TearDown gives back a single reference.
        if (factory == nullptr) factory = module().factory();
        std::srand(1);
        std::string message;
        const bool ok = createInstance(factory, out, message) &&
                        startUp(out, host, handler, sampleSize, 44100.0, 1024, message);
        if (!ok) ADD_FAILURE() << message;
        return ok;
    }

    std::vector<unsigned char> state(Instance& i) {
        MemoryStream s;
        EXPECT_EQ(i.component->getState(&s), kResultOk);
        return s.data;
    }

    std::vector<unsigned char> state() { return state(fx); }

    std::vector<double> controllerValues() {
        return {fx.controller->getParamNormalized(0), fx.controller->getParamNormalized(1),
                fx.controller->getParamNormalized(2)};
    }

    // The values the processor runs with, read through the state bytes.
    std::vector<float> processorValues() {
        // The state is three 32-bit floats in parameter order, stored little-endian, and the copy
        // takes them over bit for bit, which needs a little-endian machine. With any size other
        // than 12 the zeros stay, and comparisons with the expected values fail.
        const std::vector<unsigned char> s = state();
        std::vector<float> v(3);
        if (s.size() == 12) std::memcpy(v.data(), s.data(), 12);
        return v;
    }

    // Runs frames of a fixed stereo input; answers the interleaved output.
    template <typename Sample>
    std::vector<Sample> render(Instance& i, int32 frames, ParamChanges* changes, int32 start = 0) {
        // The right output is called or_ because plain or is an operator keyword in C++.
        std::vector<Sample> l(static_cast<std::size_t>(frames)), r(l.size()), ol(l.size()), or_(l.size());
        for (int32 k = 0; k < frames; ++k) {
            // The input depends only on start + k, so a run cut into pieces sees the same signal
            // as one long run when each piece passes its own position as start.
            l[static_cast<std::size_t>(k)] = static_cast<Sample>(std::sin((start + k) * 0.031) * 0.5);
            r[static_cast<std::size_t>(k)] = static_cast<Sample>(std::cos((start + k) * 0.017) * 0.5);
        }
        Sample* ins[2] = {l.data(), r.data()};
        Sample* outs[2] = {ol.data(), or_.data()};
        StereoBlock<Sample> block(ins, outs, frames, changes);
        EXPECT_EQ(i.processor->process(&block.data), kResultOk);
        std::vector<Sample> result;
        for (std::size_t k = 0; k < l.size(); ++k) {
            // Interleaving the two channels lets pieces be joined by appending them, and a single
            // vector comparison then covers both sides.
            result.push_back(ol[k]);
            result.push_back(or_[k]);
        }
        return result;
    }

    IPluginFactory* factory = nullptr;
    // The host and the handler are declared before fx. Members are destroyed in reverse order, so
    // both outlive the instance that was started with them.
    HostApplication host;
    ComponentHandler handler;
    Instance fx;
};

// The buses and each parameter's info as a host reads them are the description's.
TEST_F(Vst3Effect, BusesAndParametersAreTheDescription) {
    for (int32 dir : {kInput, kOutput}) {
        const halvenor::MainBus& main = dir == kInput ? halvenor::kInputBus : halvenor::kOutputBus;
        BusInfo bus{};
        ASSERT_EQ(fx.component->getBusInfo(kAudio, dir, 0, &bus), kResultOk);
        EXPECT_EQ(fromUtf16(bus.name, 128), main.name);
        EXPECT_EQ(bus.channelCount, main.channels);
        EXPECT_EQ(bus.busType, kMain);
    }
    ASSERT_EQ(fx.controller->getParameterCount(), halvenor::kNumParameters);
    for (int32 i = 0; i < halvenor::kNumParameters; ++i) {
        // Two types share a name here: halvenor::ParameterInfo is a row of the description, and
        // the unqualified one below is the record a host receives.
        const halvenor::ParameterInfo& row = halvenor::kParameters[i];
        SCOPED_TRACE(row.name);
        ParameterInfo info{};
        ASSERT_EQ(fx.controller->getParameterInfo(i, &info), kResultOk);
        // The parameter id is its index in the description's table, which is what lets the other
        // tests use 0, 1 and 2 as both.
        EXPECT_EQ(info.id, static_cast<ParamID>(i));
        EXPECT_EQ(fromUtf16(info.title, 128), row.name);
        EXPECT_EQ(fromUtf16(info.shortTitle, 128), row.name);
        EXPECT_EQ(fromUtf16(info.units, 128), row.label);
        EXPECT_EQ(info.stepCount, row.stepCount);
        EXPECT_EQ(info.defaultNormalizedValue, row.defaultValue);
        EXPECT_EQ(info.flags, row.automatable ? ParameterInfo::kCanAutomate : ParameterInfo::kNoFlags);
        EXPECT_EQ(info.unitId, 0);
        EXPECT_EQ(fx.controller->getParamNormalized(static_cast<ParamID>(i)), row.defaultValue);
        // Normalized values are the plain ones: the range is the format's own 0 to 1.
        EXPECT_EQ(row.minimum, 0.0f);
        EXPECT_EQ(row.maximum, 1.0f);
    }
    ParameterInfo info{};
    // 3 is the first index past the end and -1 the one below the start. Both must be refused.
    EXPECT_NE(fx.controller->getParameterInfo(3, &info), kResultOk);
    EXPECT_NE(fx.controller->getParameterInfo(-1, &info), kResultOk);
}

struct TextCase {
    ParamID id;
    // May lie outside 0 to 1, where the text is that of the nearest limit: 1.5 shows as 1.000000
    // and -1e300 as 0.000000.
    double value;
    // Parameter 0 shows whole numbers from 0 to 16, rounded and not cut: 0.06 of 16 is 0.96 and
    // shows as 1. The other two show six decimals, so 0.9999996 rounds up to 1.000000.
    const char* text;
};

// The texts every format but VST 2.4 shows (body 0 as "0"); decimals rounded to the digits shown.
const TextCase kTexts[] = {
    {0, 0.0, "0"},      {0, 0.5, "8"},        {0, 1.0, "16"},       {0, 0.06, "1"},
    {1, 0.5, "0.500000"}, {1, 0.0, "0.000000"}, {1, 1.0, "1.000000"}, {2, 0.0589, "0.058900"},
    {2, 0.25, "0.250000"}, {1, 0.7, "0.700000"}, {2, 0.005, "0.005000"}, {1, 0.9999996, "1.000000"},
    {2, 1.5, "1.000000"}, {1, -1e300, "0.000000"},
};

TEST_F(Vst3Effect, TextsAndReadingThemBack) {
    for (const TextCase& c : kTexts) {
        String128 text{};
        ASSERT_EQ(fx.controller->getParamStringByValue(c.id, c.value, text), kResultOk);
        EXPECT_EQ(fromUtf16(text, 128), c.text) << c.id << " " << c.value;
        // Read back, the text gives a value that shows the same text.
        double back = -1.0;
        // The value read back need not equal the one shown, since the text has lost digits: 0.06
        // on parameter 0 shows as 1, and so does every value that rounds there. Only the second
        // text has to match the first.
        ASSERT_EQ(fx.controller->getParamValueByString(c.id, text, &back), kResultOk) << c.text;
        String128 again{};
        fx.controller->getParamStringByValue(c.id, back, again);
        EXPECT_EQ(fromUtf16(again, 128), c.text);
    }
    double value = 0.25;
    // Spaces around a number are accepted, while a space inside it, as in 2 3 below, is an error.
    std::vector<char16> body = toUtf16(" 3 ");
    ASSERT_EQ(fx.controller->getParamValueByString(0, body.data(), &value), kResultOk);
    String128 shown{};
    fx.controller->getParamStringByValue(0, value, shown);
    EXPECT_EQ(fromUtf16(shown, 128), "3");

    // Texts that are no value, a character outside ASCII, unknown ids: errors, value untouched.
    value = 0.25;
    // For parameter 0, 17 lies just above the range and 1.5 is not a whole number. Both are
    // refused, not limited or rounded as values are on their way to text.
    for (const char* bad : {"abc", "17", "1.5", "2 3"}) {
        std::vector<char16> t = toUtf16(bad);
        EXPECT_NE(fx.controller->getParamValueByString(0, t.data(), &value), kResultOk) << bad;
    }
    char16 accented[] = {u'0', u'.', 0x00E9, 0};
    EXPECT_NE(fx.controller->getParamValueByString(1, accented, &value), kResultOk);
    // The text is valid here and only the id is unknown, so the refusal can come from nothing
    // else.
    std::vector<char16> half = toUtf16("0.5");
    EXPECT_NE(fx.controller->getParamValueByString(3, half.data(), &value), kResultOk);
    // One check covers the failing calls above: value was reset to 0.25 before them, and any that
    // wrote to it would show here.
    EXPECT_EQ(value, 0.25);
    String128 text{};
    EXPECT_NE(fx.controller->getParamStringByValue(7, 0.5, text), kResultOk);
    EXPECT_EQ(fx.controller->normalizedParamToPlain(1, 0.3), 0.3);
    EXPECT_EQ(fx.controller->plainParamToNormalized(1, 0.3), 0.3);
}

TEST_F(Vst3Effect, StateIsTheTwelveBytesAndBothSidesTakeItUp) {
    // The little-endian bytes 0000003f are 0x3F000000, which is 0.5f, so a new instance saves its
    // three defaults of 0.5.
    EXPECT_EQ(state(), bytesOf("0000003f0000003f0000003f"));
    // -0.5, 2.0, 0.25 with trailing bytes: limited to 0, 1, 0.25; the rest is not read.
    MemoryStream in(bytesOf("000000bf000000400000803eaabbcc"));
    in.chunk = 5;  // a stream that hands out a few bytes per read
    ASSERT_EQ(fx.component->setState(&in), kResultOk);
    // At 5 bytes a read, 12 bytes take at least three reads, so setState has to go on after a
    // short one. Stopping at exactly 12 leaves the three trailing bytes in the stream.
    EXPECT_EQ(in.position, 12u);
    EXPECT_EQ(state(), bytesOf("000000000000803f0000803e"));
    EXPECT_EQ(controllerValues(), (std::vector<double>{0.0, 1.0, 0.25}));

    // The controller's copy of the component state moves both sides too.
    MemoryStream again(bytesOf("0000803f000000000000003f"));
    // Component and controller are two faces of one object here, so the state given to the
    // controller also reaches the processor, as the two checks below show.
    ASSERT_EQ(fx.controller->setComponentState(&again), kResultOk);
    EXPECT_EQ(controllerValues(), (std::vector<double>{1.0, 0.0, 0.5}));
    EXPECT_EQ(processorValues(), (std::vector<float>{1.0f, 0.0f, 0.5f}));

    // The controller keeps no state of its own.
    MemoryStream own;
    // Success with nothing written, and the same empty stream is then accepted back by setState
    // without moving a value.
    EXPECT_EQ(fx.controller->getState(&own), kResultOk);
    EXPECT_TRUE(own.data.empty());
    EXPECT_EQ(fx.controller->setState(&own), kResultOk);
    EXPECT_EQ(processorValues(), (std::vector<float>{1.0f, 0.0f, 0.5f}));
}

// A NaN in a state, through the component and through the controller's copy, gives the
// parameter's default on both sides, and the audio stays finite.
TEST_F(Vst3Effect, ANaNInAStateGivesTheDefault) {
    for (bool controller : {false, true}) {
        SCOPED_TRACE(controller ? "setComponentState" : "setState");
        // 0000c07f is a NaN in the middle of two values of 0.5. The second state holds -1, 0.9375
        // and a NaN with its sign bit set, so it also shows that limiting and the default work
        // side by side: the first value becomes 0 and the last 0.5.
        for (const char* hex : {"0000003f0000c07f0000003f", "000080bf0000703f0000c0ff"}) {
            SCOPED_TRACE(hex);
            MemoryStream in(bytesOf(hex));
            ASSERT_EQ(controller ? fx.controller->setComponentState(&in) : fx.component->setState(&in), kResultOk);
            const std::vector<double> values = controllerValues();
            EXPECT_EQ(values[0], std::string(hex) == "0000003f0000c07f0000003f" ? 0.5 : 0.0);
            EXPECT_EQ(values[1] == 0.5, std::string(hex) == "0000003f0000c07f0000003f");
            EXPECT_EQ(values[2], 0.5);
            // A NaN that got into a filter's memory would stay there, so a longer run is checked
            // to the end, not just its first samples.
            for (float v : render<float>(fx, 4096, nullptr)) ASSERT_TRUE(std::isfinite(v));
        }
    }
}

// A rate that would run as 0 Hz or as a subnormal float is refused, as every rate the effect
// cannot run at; the rate before stays.
TEST_F(Vst3Effect, RefusesRatesThatAreNoNormalFloat) {
    ASSERT_EQ(fx.processor->setProcessing(0), kResultOk);
    // As floats, 1e-50 and 1e-300 become 0, 1e-40 becomes subnormal and 1e300 is beyond the
    // largest value. Checking the double alone for being positive would let these through.
    for (double rate : {1e-50, 1e-40, 1e-300, 0.0, -48000.0, std::nan(""), 1e300}) {
        ProcessSetup setup{kRealtime, kSample32, 1024, rate};
        EXPECT_NE(fx.processor->setupProcessing(&setup), kResultOk) << rate;
    }
    // The tail is computed from the rate, so it shows which one is in force: still 44100 Hz, with
    // the three defaults of 0.5.
    EXPECT_EQ(fx.processor->getTailSamples(), halvenor::tailFrames(halvenor::ParameterValues{{0.5f, 0.5f, 0.5f}}, 44100.0));
    // FLT_MIN is the smallest normal float, so this is the lower edge of the accepted rates.
    ProcessSetup lowest{kRealtime, kSample32, 1024, static_cast<double>(FLT_MIN)};
    EXPECT_EQ(fx.processor->setupProcessing(&lowest), kResultOk);
    ASSERT_EQ(fx.processor->setProcessing(1), kResultOk);
}

// A block longer than setupProcessing announced runs in full: the same output as the same
// frames in blocks within the bound.
TEST_F(Vst3Effect, ABlockLongerThanAnnouncedRunsInFull) {
    Instance cut;
    ASSERT_TRUE(make(cut));
    // 3000 frames are nearly three times the 1024 announced at start-up. The second instance takes
    // them as three blocks of 1000, each below the bound and continuing the input where the last
    // one ended.
    const std::vector<float> longer = render<float>(fx, 3000, nullptr);
    std::vector<float> within;
    for (int32 at = 0; at < 3000; at += 1000) {
        const std::vector<float> part = render<float>(cut, 1000, nullptr, at);
        within.insert(within.end(), part.begin(), part.end());
    }
    EXPECT_EQ(longer, within);
    shutDown(cut);
    EXPECT_EQ(cut.releaseAll(), 0u);
}

TEST_F(Vst3Effect, AShortOrFailingStreamChangesNothing) {
    const std::vector<unsigned char> before = state();
    // Three times 0.4, which differs from the defaults of 0.5, so a state taken up even in part
    // would be visible afterwards.
    const std::vector<unsigned char> full = bytesOf("cdcccc3ecdcccc3ecdcccc3e");
    // Each length from 0 to 11 is tried, including 4 and 8, where one or two whole values have
    // arrived and must still not be applied.
    for (std::size_t size = 0; size < 12; ++size) {
        MemoryStream shortStream(std::vector<unsigned char>(full.begin(), full.begin() + static_cast<long>(size)));
        EXPECT_NE(fx.component->setState(&shortStream), kResultOk) << size;
        // The component may have used up the bytes, so the stream is rewound to give the
        // controller the same short state.
        shortStream.position = 0;
        EXPECT_NE(fx.controller->setComponentState(&shortStream), kResultOk) << size;
    }
    MemoryStream failing(full);
    failing.failReads = true;
    EXPECT_NE(fx.component->setState(&failing), kResultOk);
    EXPECT_NE(fx.component->setState(nullptr), kResultOk);
    EXPECT_NE(fx.component->getState(nullptr), kResultOk);
    EXPECT_EQ(state(), before);
    EXPECT_EQ(controllerValues(), (std::vector<double>{0.5, 0.5, 0.5}));
}

TEST_F(Vst3Effect, AFlushAppliesTheChangesAndTheControllerFollows) {
    ParamChanges changes;
    changes.add(0, 0, 0.25);
    changes.add(1, 0, 0.75);
    changes.add(1, 3, 0.125);  // the last point of a queue is where it ends
    changes.add(2, 0, 2.0);    // limited to 1
    changes.add(9, 0, 0.3);    // an id the effect does not have
    // No buffers and no frames: a host sends such a call to deliver parameter changes while no
    // audio runs.
    ProcessData data{};
    data.inputParameterChanges = &changes;
    ASSERT_EQ(fx.processor->process(&data), kResultOk);
    EXPECT_EQ(processorValues(), (std::vector<float>{0.25f, 0.125f, 1.0f}));
    EXPECT_EQ(controllerValues(), (std::vector<double>{0.25, 0.125, 1.0}));

    // A direct edit with an unknown id or a NaN is refused outright, unlike the unknown queue
    // above, which is passed over, and a NaN in a state, which becomes the default.
    EXPECT_NE(fx.controller->setParamNormalized(5, 0.75), kResultOk);
    EXPECT_NE(fx.controller->setParamNormalized(1, std::nan("")), kResultOk);
}

// While blocks run, a controller edit waits for the host's queues (which bring it at its
// sample); otherwise the processor takes it up at once. Either way the saved state and the
// controller hold the latest value.
TEST_F(Vst3Effect, ControllerEditsReachTheProcessorOnlyWhenNoBlocksRun) {
    Instance quiet, edited;
    ASSERT_TRUE(make(quiet));
    ASSERT_TRUE(make(edited));
    ASSERT_EQ(edited.controller->setParamNormalized(0, 0.05), kResultOk);
    EXPECT_EQ(edited.controller->getParamNormalized(0), 0.05);
    // cdcc4c3d is 0.05f, so the saved state already holds the edit although the next line shows
    // the running blocks do not use it yet.
    EXPECT_EQ(state(edited), bytesOf("cdcc4c3d0000003f0000003f"));
    EXPECT_EQ(render<float>(edited, 256, nullptr), render<float>(quiet, 256, nullptr));

    // The untouched twin is stopped and restarted as well, so an effect of the restart itself
    // falls on both and cannot account for the difference below.
    for (Instance* i : {&quiet, &edited}) i->processor->setProcessing(0);
    // The same value as before is set again, now with processing off. It has to reach the
    // processor although the controller already holds it.
    ASSERT_EQ(edited.controller->setParamNormalized(0, 0.05), kResultOk);
    for (Instance* i : {&quiet, &edited}) i->processor->setProcessing(1);
    EXPECT_NE(render<float>(edited, 256, nullptr), render<float>(quiet, 256, nullptr));
    for (Instance* i : {&quiet, &edited}) {
        shutDown(*i);
        EXPECT_EQ(i->releaseAll(), 0u);
    }
}

// A point at offset k inside a block gives exactly the output of two blocks cut at k with the
// change between them; applying it at the block's start would give other samples.
TEST_F(Vst3Effect, ChangesApplyAtTheirSampleOffsets) {
    for (int32 size : {kSample32, kSample64}) {
        Instance whole, cut, early;
        ASSERT_TRUE(make(whole, size));
        ASSERT_TRUE(make(cut, size));
        ASSERT_TRUE(make(early, size));
        // Two queues whose points interleave in time, one of them with a ramp of points.
        ParamChanges changes;
        // The points are not added in the order of time. Sorted by offset they are 50, 80, 120 and
        // 200, alternating between the two parameters, so the queues have to be merged and cannot
        // be run one after the other.
        changes.add(1, 200, 0.95);
        changes.add(0, 50, 0.1);
        changes.add(0, 120, 0.9);
        changes.add(1, 80, 0.2);
        // The argument only carries the sample type, so one body serves both float and double.
        auto run = [&](auto sample) {
            using Sample = decltype(sample);
            const std::vector<Sample> one = render<Sample>(whole, 256, &changes);
            std::vector<Sample> pieces;
            const int32 cuts[] = {0, 50, 80, 120, 200, 256};
            // Entry k - 1 is the change that opens piece k. Piece 0 has none, piece 1 starts at
            // frame 50 with parameter 0 at 0.1 and runs 30 frames to 80, and piece 4 starts at 200
            // with parameter 1 at 0.95.
            const std::pair<ParamID, double> at[] = {{0, 0.1}, {1, 0.2}, {0, 0.9}, {1, 0.95}};
            for (int k = 0; k < 5; ++k) {
                ParamChanges step;
                if (k > 0) step.add(at[k - 1].first, 0, at[k - 1].second);
                const std::vector<Sample> part = render<Sample>(cut, cuts[k + 1] - cuts[k], &step, cuts[k]);
                pieces.insert(pieces.end(), part.begin(), part.end());
            }
            // Equality is exact: the engine must carry its memory across a change inside a block
            // just as it does from one block to the next.
            EXPECT_EQ(one, pieces) << "sample size " << size;
            ParamChanges atStart;
            // The last value of each queue, set at frame 0. It is the result an effect would give
            // if it read only where the queues end.
            atStart.add(0, 0, 0.9);
            atStart.add(1, 0, 0.95);
            EXPECT_NE(one, render<Sample>(early, 256, &atStart)) << "sample size " << size;
        };
        if (size == kSample64)
            run(0.0);
        else
            run(0.0f);
        for (Instance* i : {&whole, &cut, &early}) {
            shutDown(*i);
            EXPECT_EQ(i->releaseAll(), 0u);
        }
    }
}

// Points the host should not send: out of order, NaN, before the block, past its end.
TEST_F(Vst3Effect, AwkwardPointsAreReadSafely) {
    ParamChanges changes;
    const ParamID depth = 2;
    auto* queue = static_cast<ParamQueue*>(changes.addParameterData(&depth, nullptr));
    // The points are written into the queue directly, in an order and at offsets a host should not
    // use. The last one lies far past the 256 frames, yet it is where the queue ends and so the
    // value that stays.
    queue->points = {{100, 0.3}, {20, 0.4}, {-5, 0.6}, {300, std::nan("")}, {5000, 0.7}};
    render<float>(fx, 256, &changes);
    EXPECT_EQ(processorValues()[2], 0.7f);
    // A value that came through a queue has passed through float, so the controller answers 0.7f
    // widened to double, which is not the double 0.7.
    EXPECT_EQ(controllerValues()[2], static_cast<double>(0.7f));
}

// ---------------------------------------------------------------------------------------------
// Activation

// Queues that set Select, Reso and Depth at the block's start.
void setAtStart(ParamChanges& changes, double select, double reso, double depth) {
    changes.add(0, 0, select);
    changes.add(1, 0, reso);
    changes.add(2, 0, depth);
}

// Eight blocks at Reso 0.95 and Depth 1 from where the instance stands, after the host did
// `before` to a started instance.
TEST_F(Vst3Effect, EveryActivationStartsFromACleanEngine) {
    // Starts an instance, lets before act on it and records 4096 frames that follow. The
    // parameters are set anew at the first frame, so values left by before cannot make a
    // difference and only what the engine remembers can.
    const auto session = [&](const std::function<void(Instance&)>& before) {
        Instance i;
        std::vector<float> out;
        // The empty result of a failed start is caught by the size check on fresh. Without that
        // check, two empty results would compare as equal.
        if (!make(i)) return out;
        before(i);
        ParamChanges values;
        setAtStart(values, 0.5, 0.95, 1.0);
        for (int32 b = 0; b < 8; ++b) {
            const std::vector<float> block = render<float>(i, 512, b == 0 ? &values : nullptr, b * 512);
            out.insert(out.end(), block.begin(), block.end());
        }
        shutDown(i);
        i.releaseAll();
        return out;
    };
    const auto ring = [&](Instance& i) {
        ParamChanges loud;
        setAtStart(loud, 0.3, 0.95, 1.0);
        // The start moves by 7 frames a block and not by 512, so the input jumps at the block
        // borders. With the high Reso this leaves the engine far from its initial state.
        for (int32 b = 0; b < 8; ++b) render<float>(i, 512, b == 0 ? &loud : nullptr, 7 * b);
    };
    struct Case {
        const char* what;
        std::function<void(Instance&)> before;
    };
    const Case cases[] = {
        {"setActive off and on",
         [&](Instance& i) {
             ring(i);
             // Processing stops before the component is deactivated and starts again after it is
             // active, which is the order a host keeps.
             i.processor->setProcessing(0);
             i.component->setActive(0);
             i.component->setActive(1);
             i.processor->setProcessing(1);
         }},
        {"a new setup between",
         [&](Instance& i) {
             ring(i);
             i.processor->setProcessing(0);
             i.component->setActive(0);
             // This setup changes sample size, block length and rate at once. The original one is
             // put back before activation, as the output could not be compared with the fresh run
             // at 96000 Hz.
             ProcessSetup other{kRealtime, kSample64, 64, 96000.0};
             ASSERT_EQ(i.processor->setupProcessing(&other), kResultOk);
             ProcessSetup back{kRealtime, kSample32, 1024, 44100.0};
             ASSERT_EQ(i.processor->setupProcessing(&back), kResultOk);
             i.component->setActive(1);
             i.processor->setProcessing(1);
         }},
        {"processing left on",
         [&](Instance& i) {
             // Processing is never switched off in this case, so the reset has to come from
             // setActive alone.
             ring(i);
             i.component->setActive(0);
             i.component->setActive(1);
         }},
    };
    const std::vector<float> fresh = session([](Instance&) {});
    // 8 blocks of 512 frames in two channels make 8192 samples.
    ASSERT_EQ(fresh.size(), 8u * 512u * 2u);
    for (const Case& c : cases) EXPECT_TRUE(session(c.before) == fresh) << c.what;
    // A second setActive(1) is no new session, and without a new session the ring shows.
    EXPECT_FALSE(session([&](Instance& i) {
                     ring(i);
                     i.component->setActive(1);
                 }) == fresh);
}

// ---------------------------------------------------------------------------------------------
// Floating-point modes

// Every entry of the bundle that computes with floats, called in the log's mode: creation and
// the host's start-up, rates a float cannot hold and the tail there, texts both ways, controller
// edits, NaN and subnormal state bytes on both sides, blocks whose queues bring values that round
// differently, the tail, and a reactivation at another rate.
void callEveryEntry(IPluginFactory* factory, support::EntryLog& log) {
    using support::bitsText;
    const auto code = [](tresult r) { return std::to_string(r); };
    HostApplication host;
    ComponentHandler handler;
    Instance fx;
    // The same seed for each mode, so the noise in the processed blocks cannot be a reason for
    // differing answers.
    std::srand(1);
    log.call("createInstance", [&] {
        std::string message;
        return std::string(createInstance(factory, fx, message) ? "made" : message);
    });
    // Without a processor nothing below can be called. The log then ends after one answer, which
    // the minimum count in the test reports.
    if (fx.processor == nullptr) return;
    // These rates come before the start-up, so the tail is asked while no usable rate has been
    // set. It must have an answer there that does not depend on the mode.
    for (double rate : {std::nan(""), 1e-300, -1.0}) {
        log.call("setupProcessing " + bitsText(rate) + ", tail", [&] {
            ProcessSetup setup{kRealtime, kSample32, 256, rate};
            const tresult answer = fx.processor->setupProcessing(&setup);
            return code(answer) + " " + std::to_string(fx.processor->getTailSamples());
        });
    }
    log.call("start up", [&] {
        std::string message;
        return std::string(startUp(fx, host, handler, kSample32, 44100.0, 1024, message) ? "ok" : message);
    });
    // The values are picked for rounding: 0.1, 0.7 and 1/3 have no exact binary form, 5e-7 lies
    // about halfway between two six-digit texts, and 1e-310 is a subnormal double that a mode
    // flushing such numbers would turn into 0.
    const double values[] = {0.1, 0.7, 0.005, 1.0 / 3.0, 5e-7, 0.999999, 1e-310, std::nan("")};
    for (ParamID id = 0; id < 3; ++id) {
        log.call("getParameterInfo " + std::to_string(id), [&] {
            ParameterInfo info{};
            const tresult answer = fx.controller->getParameterInfo(static_cast<int32>(id), &info);
            return code(answer) + " " + bitsText(info.defaultNormalizedValue);
        });
        for (double v : values) {
            log.call("getParamStringByValue " + std::to_string(id) + " " + bitsText(v), [&] {
                String128 text{};
                const tresult answer = fx.controller->getParamStringByValue(id, v, text);
                return code(answer) + " " + fromUtf16(text, 128);
            });
            log.call("setParamNormalized " + std::to_string(id) + " " + bitsText(v), [&] {
                const tresult answer = fx.controller->setParamNormalized(id, v);
                // The value is logged by its bits, so a difference in the last place counts. The
                // tail follows because it is computed from the parameters and would show a
                // difference there as well.
                return code(answer) + " " + bitsText(fx.controller->getParamNormalized(id)) + " " +
                       std::to_string(fx.processor->getTailSamples());
            });
        }
        // The list serves all three parameters, so some texts are refused, such as 16 for the two
        // decimal ones. The refusal and the untouched -1 are then the answer to compare.
        for (const char* text : {"16", "8", "0.1", "0.7", "0.3333333", "1e-7"}) {
            std::vector<char16> utf16 = toUtf16(text);
            log.call(std::string("getParamValueByString ") + std::to_string(id) + " " + text, [&] {
                double v = -1.0;
                const tresult answer = fx.controller->getParamValueByString(id, utf16.data(), &v);
                return code(answer) + " " + bitsText(v);
            });
        }
    }
    const auto stateNow = [&] {
        MemoryStream out;
        const tresult answer = fx.component->getState(&out);
        return code(answer) + " " + hexOf(out.data.data(), out.data.size());
    };
    // The second state ends in 01000000, the smallest subnormal float, after 0.1 and 0.5. The
    // third consists of NaNs alone, its last one with all bits set.
    for (const char* hex : {"0000003f0000c07f0000003f", "cdcccc3d0000003f01000000", "0000c07f0000c07fffffffff"}) {
        std::vector<unsigned char> bytes;
        parseHex(hex, bytes);
        log.call(std::string("setState ") + hex, [&] {
            MemoryStream in(bytes);
            const tresult answer = fx.component->setState(&in);
            return code(answer) + " " + stateNow();
        });
        log.call(std::string("setComponentState ") + hex, [&] {
            MemoryStream in(bytes);
            const tresult answer = fx.controller->setComponentState(&in);
            return code(answer) + " " + bitsText(fx.controller->getParamNormalized(1));
        });
    }
    const auto block = [&](auto sample) {
        using Sample = decltype(sample);
        std::vector<Sample> l(256), r(256), ol(256), or_(256);
        for (int k = 0; k < 256; ++k) {
            // Both inputs are multiples of 1/16 or 1/8 within -0.5 to 0.5, which float and double
            // hold exactly. The input is therefore the same in any rounding mode, and a differing
            // output can only come from the effect.
            l[static_cast<std::size_t>(k)] = static_cast<Sample>((k % 17) / 16.0 - 0.5);
            r[static_cast<std::size_t>(k)] = static_cast<Sample>((k % 5) / 8.0 - 0.25);
        }
        ParamChanges changes;
        changes.add(0, 3, 0.3);
        changes.add(1, 17, 0.95);
        changes.add(2, 100, 1.0 / 3.0);
        changes.add(1, 200, 0.1);
        changes.add(2, 201, 0.7);
        Sample* ins[2] = {l.data(), r.data()};
        Sample* outs[2] = {ol.data(), or_.data()};
        std::string answer;
        log.call(std::string("process ") + std::to_string(sizeof(Sample) * 8), [&] {
            StereoBlock<Sample> data(ins, outs, 256, &changes);
            const tresult result = fx.processor->process(&data.data);
            // Appending the right channel lets one digest cover both. It has to follow process,
            // because growing ol may move its memory while the block still points at the old
            // place.
            ol.insert(ol.end(), or_.begin(), or_.end());
            return code(result) + " " + support::digestText(ol.data(), ol.size() * sizeof(Sample)) + " " + stateNow();
        });
    };
    // The three blocks run on one instance in a fixed order, each going on from the parameters the
    // one before it left behind. Moving one changes the answers that follow.
    block(0.0f);
    block(0.0);
    log.call("getTailSamples", [&] { return std::to_string(fx.processor->getTailSamples()); });
    log.call("setActive off, setupProcessing 48000, on", [&] {
        fx.processor->setProcessing(0);
        // The setup is given only while the component is inactive, and the four calls are logged
        // as one entry with the tail at the new rate.
        const tresult off = fx.component->setActive(0);
        ProcessSetup setup{kRealtime, kSample64, 256, 48000.0};
        const tresult setupAnswer = fx.processor->setupProcessing(&setup);
        const tresult on = fx.component->setActive(1);
        fx.processor->setProcessing(1);
        return code(off) + " " + code(setupAnswer) + " " + code(on) + " " +
               std::to_string(fx.processor->getTailSamples());
    });
    block(0.0);
    log.call("shut down", [&] {
        shutDown(fx);
        return std::to_string(fx.releaseAll());
    });
}

TEST(Vst3FloatModes, EveryEntryAnswersAlikeInAnyFloatingPointModeAndHandsTheModeBack) {
    IPluginFactory* factory = module().factory();
    ASSERT_NE(factory, nullptr);
    std::vector<std::string> expected;
    for (const support::HostFloatMode& mode : support::kHostFloatModes) {
        SCOPED_TRACE(mode.name);
        support::EntryLog log(mode);
        // The floating-point mode belongs to the thread, so each mode gets a new one and the
        // thread running the tests keeps its own.
        support::onFreshThread([&] { callEveryEntry(factory, log); });
        EXPECT_EQ(log.notHandedBack(), std::vector<std::string>{});
        // The first mode in the table sets the answers that the later ones are compared with. Its
        // own comparison below is with itself.
        if (&mode == &support::kHostFloatModes[0]) expected = log.answers();
        // A fatal check, because the loop below indexes the log by the expected count.
        ASSERT_EQ(log.answers().size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(log.answers()[i], expected[i]);
    }
    // Keeps the comparison from passing on a nearly empty log: a full run makes 86 logged calls,
    // 69 of them in the loop over the three parameters.
    EXPECT_GT(expected.size(), 60u);
    EXPECT_EQ(factory->release(), 0u);
}

}  // namespace
