// What Quillon.vst3 tells a VST3 host, read the way a host reads it: dlopen, the Linux entry
// points, the factory and its class entries, then a component and a connected controller.

#include <gtest/gtest.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstunits.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include <dlfcn.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace Steinberg;

namespace
{
    using Uid = std::array<unsigned char, 16>;

    // 0xABCDEF01, then the class word, then "OnDr" and "Qlrv", each word most significant byte first.
    constexpr Uid componentUid  { 0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB, 'O', 'n', 'D', 'r', 'Q', 'l', 'r', 'v' };
    constexpr Uid controllerUid { 0xAB, 0xCD, 0xEF, 0x01, 0x12, 0x34, 0xAB, 0xCD, 'O', 'n', 'D', 'r', 'Q', 'l', 'r', 'v' };
    // Only the JUCE 8 branch of expectedClasses uses this constant; the attribute keeps builds
    // against older majors free of an unused-variable warning.
    [[maybe_unused]] constexpr Uid compatibilityUid { 0xAB, 0xCD, 0xEF, 0x01, 0xC0, 0xDE, 0xF0, 0x0D, 'O', 'n', 'D', 'r', 'Q', 'l', 'r', 'v' };

   #if QUILLON_JUCE_MAJOR >= 8
    constexpr const char* sdkVersion = "VST 3.7.12";
   #else
    constexpr const char* sdkVersion = "VST 3.7.2"; // the SDK that JUCE 7.0.5 carries
   #endif

    struct ExpectedClass
    {
        Uid cid;
        const char* category;
        const char* subCategories;
    };

    // Order matters: the class test compares factory entry i with element i here, and the number
    // of entries must match as well.
    const std::vector<ExpectedClass> expectedClasses {
        { componentUid, "Audio Module Class", "Fx|Reverb" },
        { controllerUid, "Component Controller Class", "Fx|Reverb" },
       #if QUILLON_JUCE_MAJOR >= 8
        { compatibilityUid, "Plugin Compatibility Class", "" },
       #endif
    };

    // Copies exactly 16 bytes, zeros included, so the argument must point to a full identifier and
    // not to a C string. Unsigned bytes in an array can then be compared with ==.
    Uid toUid (const char* bytes)
    {
        Uid uid {};
        std::memcpy (uid.data(), bytes, uid.size());
        return uid;
    }

    // The text must end in a zero character. Anything outside ASCII turns into '?', so an
    // unexpected character shows up as a mismatch in the comparison.
    std::string toAscii (const char16* text)
    {
        std::string result;
        for (; *text != 0; ++text)
            result += *text < 128 ? static_cast<char> (*text) : '?';
        return result;
    }

    // Holds one reference to an interface and releases it on destruction. The constructor adopts
    // the pointer without addRef, because queryInterface and createInstance hand over a reference
    // that the caller already owns. The declared move operations rule out copying, which would
    // release that reference twice.
    template <typename Interface>
    struct Ref
    {
        Ref() = default;
        explicit Ref (Interface* p) : ptr (p) {}
        Ref (Ref&& other) noexcept : ptr (std::exchange (other.ptr, nullptr)) {}
        Ref& operator= (Ref&& other) noexcept
        {
            // Without this check, moving a Ref onto itself would release the object and leave the
            // Ref empty.
            if (this != &other)
            {
                reset();
                ptr = std::exchange (other.ptr, nullptr);
            }
            return *this;
        }
        ~Ref() { reset(); }
        void reset() { if (ptr != nullptr) ptr->release(); ptr = nullptr; }
        Interface* operator->() const { return ptr; }
        Interface* get() const { return ptr; }
        Interface* ptr = nullptr;
    };

    // Gives an empty Ref when the object is null or refuses the interface, so callers have to test
    // get() before using it. A successful result carries its own reference, separate from the one
    // held on object.
    template <typename Interface>
    Ref<Interface> query (FUnknown* object, const TUID iid)
    {
        void* result = nullptr;
        if (object == nullptr || object->queryInterface (iid, &result) != kResultOk)
            return {};
        return Ref<Interface> (static_cast<Interface*> (result));
    }

    // The parameter IDs that hosts store in their projects: JUCE's String::hashCode of our ID,
    // with the sign bit cleared for hosts that cannot take negative IDs.
    uint32 vstParamIdFor (const char* text)
    {
        // Each step multiplies by 31 and adds the next byte: "Mix" goes 77, then 77 * 31 + 105 =
        // 2492, then 2492 * 31 + 120 = 77372. Unsigned arithmetic wraps on long names, and the
        // mask drops the top bit at the end.
        uint32 result = 0;
        for (; *text != 0; ++text)
            result = 31u * result + static_cast<unsigned char> (*text);
        return result & 0x7fffffffu;
    }

    // The SDK's interfaces have no virtual destructors; these objects live on the stack only.
   #pragma GCC diagnostic push
   #pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
    //==============================================================================
    // Just enough of the host side of parameter changes to send a few values in one block.
    class ValueQueue final : public Vst::IParamValueQueue
    {
    public:
        ValueQueue (Vst::ParamID paramId, Vst::ParamValue v) : id (paramId), value (v) {}
        // Clears the output pointer as well as refusing, so a caller that looks only at the
        // pointer sees that it got nothing.
        tresult PLUGIN_API queryInterface (const TUID, void** obj) override { *obj = nullptr; return kNoInterface; }
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }
        Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        int32 PLUGIN_API getPointCount() override { return 1; }
        // The queue holds a single point at sample offset 0, so the value applies from the start
        // of the block. Any other index is refused without touching the outputs.
        tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& v) override
        {
            if (index != 0)
                return kInvalidArgument;
            offset = 0;
            v = value;
            return kResultOk;
        }
        tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }

    private:
        Vst::ParamID id;
        Vst::ParamValue value;
    };

    class ParameterChanges final : public Vst::IParameterChanges
    {
    public:
        // Add every change before handing the object to process: growing the vector can move the
        // queues and invalidate pointers that getParameterData gave out.
        void add (Vst::ParamID id, Vst::ParamValue value) { queues.emplace_back (id, value); }
        tresult PLUGIN_API queryInterface (const TUID, void** obj) override { *obj = nullptr; return kNoInterface; }
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }
        int32 PLUGIN_API getParameterCount() override { return static_cast<int32> (queues.size()); }
        // The returned pointer refers to an element of this object's vector, which keeps
        // ownership. An index outside the list gives null.
        Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
        {
            return index >= 0 && index < getParameterCount() ? &queues[static_cast<size_t> (index)] : nullptr;
        }
        // These changes travel from host to plug-in only, so a request to append a queue is turned
        // down with null.
        Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }

    private:
        std::vector<ValueQueue> queues;
    };
   #pragma GCC diagnostic pop

    //==============================================================================
    class Vst3Module : public ::testing::Test
    {
    public:
        // GoogleTest calls this once per suite, and Vst3Instance inherits it. A full run therefore
        // enters and exits the module once for each of the two suites, while the mapping itself
        // stays loaded in between.
        static void SetUpTestSuite()
        {
            // RTLD_NOW resolves the module's undefined symbols at once, so a missing one fails
            // here with a message from dlerror and not in the middle of a later test. RTLD_LOCAL
            // keeps its symbols out of the lookup for other libraries.
            handle = dlopen (QUILLON_VST3_MODULE, RTLD_NOW | RTLD_LOCAL);
            ASSERT_NE (handle, nullptr) << dlerror();

            auto entry = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry"));
            ASSERT_NE (entry, nullptr);
            // The entry point receives the dlopen handle and has to succeed before the factory is
            // requested.
            ASSERT_TRUE (entry (handle));

            auto getFactory = reinterpret_cast<IPluginFactory* (*)()> (dlsym (handle, "GetPluginFactory"));
            ASSERT_NE (getFactory, nullptr);
            factory = getFactory();
            ASSERT_NE (factory, nullptr);
        }

        static void TearDownTestSuite()
        {
            // The factory reference goes back before ModuleExit, while the module is still
            // initialised. The pointer can be null here if set-up stopped early.
            if (factory != nullptr)
                factory->release();
            factory = nullptr;

            if (auto exit = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit")))
            {
                EXPECT_TRUE (exit());
            }
            // Not unloaded: like most hosts, keep the module mapped until the process ends.
        }

    protected:
        // Creates an object the way a host does, by class identifier plus wanted interface. A
        // refusal gives an empty Ref; on success the Ref takes over the reference that
        // createInstance returned.
        template <typename Interface>
        static Ref<Interface> create (const Uid& cid, const TUID iid)
        {
            void* object = nullptr;
            if (factory->createInstance (reinterpret_cast<const char*> (cid.data()), iid, &object) != kResultOk)
                return {};
            return Ref<Interface> (static_cast<Interface*> (object));
        }

        // Static, so the tests of a suite share one loaded module and one factory; tests must not
        // release either of them.
        static inline void* handle = nullptr;
        static inline IPluginFactory* factory = nullptr;
    };
}

TEST_F (Vst3Module, ExportsTheLinuxEntryPointsOnly)
{
    EXPECT_NE (dlsym (handle, "ModuleEntry"), nullptr);
    EXPECT_NE (dlsym (handle, "ModuleExit"), nullptr);
    EXPECT_NE (dlsym (handle, "GetPluginFactory"), nullptr);
    // InitDll and ExitDll are the entry points of the Windows build. A lookup through a handle
    // also searches the libraries the module depends on, so these null results cover those too.
    EXPECT_EQ (dlsym (handle, "InitDll"), nullptr);
    EXPECT_EQ (dlsym (handle, "ExitDll"), nullptr);
}

TEST_F (Vst3Module, FactoryNamesTheVendor)
{
    PFactoryInfo info;
    ASSERT_EQ (factory->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, "Ondrel Audio");
    EXPECT_STREQ (info.url, "https://ondrel.audio");
    EXPECT_STREQ (info.email, "mailto:support@ondrel.audio");
    // Compared as a whole value, so any additional factory flag fails the test.
    EXPECT_EQ (info.flags, PFactoryInfo::kUnicode);

    // A null output pointer has to be reported as an invalid argument, not written through.
    EXPECT_EQ (factory->getFactoryInfo (nullptr), kInvalidArgument);
}

TEST_F (Vst3Module, EveryClassEntryInAllThreeForms)
{
    // The newer interfaces are asked for on the same factory object, as a host does to find out
    // which description forms it can read.
    auto factory2 = query<IPluginFactory2> (factory, IPluginFactory2_iid);
    auto factory3 = query<IPluginFactory3> (factory, IPluginFactory3_iid);
    ASSERT_NE (factory2.get(), nullptr);
    ASSERT_NE (factory3.get(), nullptr);

    // An ASSERT, because the loop below uses the factory's index to read expectedClasses and would
    // run past its end if the factory listed more classes.
    ASSERT_EQ (factory->countClasses(), static_cast<int32> (expectedClasses.size()));

    for (int32 i = 0; i < factory->countClasses(); ++i)
    {
        SCOPED_TRACE ("class " + std::to_string (i));
        const auto& expected = expectedClasses[static_cast<size_t> (i)];

        PClassInfo info;
        ASSERT_EQ (factory->getClassInfo (i, &info), kResultOk);
        EXPECT_EQ (toUid (info.cid), expected.cid);
        EXPECT_EQ (info.cardinality, PClassInfo::kManyInstances);
        EXPECT_STREQ (info.category, expected.category);
        EXPECT_STREQ (info.name, "Quillon");

        PClassInfo2 info2;
        ASSERT_EQ (factory2->getClassInfo2 (i, &info2), kResultOk);
        EXPECT_EQ (toUid (info2.cid), expected.cid);
        EXPECT_EQ (info2.cardinality, PClassInfo::kManyInstances);
        EXPECT_STREQ (info2.category, expected.category);
        EXPECT_STREQ (info2.name, "Quillon");
        EXPECT_EQ (info2.classFlags, 0u);
        EXPECT_STREQ (info2.subCategories, expected.subCategories);
        EXPECT_STREQ (info2.vendor, "Ondrel Audio");
        EXPECT_STREQ (info2.version, "1.0.0");
        EXPECT_STREQ (info2.sdkVersion, sdkVersion);

        // This form carries name, vendor and versions as UTF-16, hence toAscii, while category and
        // subCategories remain plain char strings.
        PClassInfoW infoW;
        ASSERT_EQ (factory3->getClassInfoUnicode (i, &infoW), kResultOk);
        EXPECT_EQ (toUid (infoW.cid), expected.cid);
        EXPECT_EQ (infoW.cardinality, PClassInfo::kManyInstances);
        EXPECT_STREQ (infoW.category, expected.category);
        EXPECT_EQ (toAscii (infoW.name), "Quillon");
        EXPECT_EQ (infoW.classFlags, 0u);
        EXPECT_STREQ (infoW.subCategories, expected.subCategories);
        EXPECT_EQ (toAscii (infoW.vendor), "Ondrel Audio");
        EXPECT_EQ (toAscii (infoW.version), "1.0.0");
        EXPECT_EQ (toAscii (infoW.sdkVersion), sdkVersion);
    }
    // No query past countClasses(): the wrapper indexes its class list unchecked there.
}

TEST_F (Vst3Module, ClassIdentifiersAreDerivedFromTheCodes)
{
    // Spelled out once more so a change of codes or derivation cannot hide in a shared constant.
    const unsigned char component[16]  { 0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB, 0x4F, 0x6E, 0x44, 0x72, 0x51, 0x6C, 0x72, 0x76 };
    const unsigned char controller[16] { 0xAB, 0xCD, 0xEF, 0x01, 0x12, 0x34, 0xAB, 0xCD, 0x4F, 0x6E, 0x44, 0x72, 0x51, 0x6C, 0x72, 0x76 };

    PClassInfo info;
    // Position counts too: the component has to be entry 0 and the controller entry 1.
    ASSERT_EQ (factory->getClassInfo (0, &info), kResultOk);
    EXPECT_EQ (std::memcmp (info.cid, component, 16), 0);
    ASSERT_EQ (factory->getClassInfo (1, &info), kResultOk);
    EXPECT_EQ (std::memcmp (info.cid, controller, 16), 0);

    // A host creates instances by these identifiers; an unknown one gets nothing.
    EXPECT_NE (create<Vst::IComponent> (componentUid, Vst::IComponent_iid).get(), nullptr);
    // The Ref is a temporary, so the new object is released as soon as this statement ends,
    // without having been initialised.
    EXPECT_NE (create<Vst::IEditController> (controllerUid, Vst::IEditController_iid).get(), nullptr);

    Uid unknown = componentUid;
    // Flips the lowest bit of the last byte, 'v' to 'w', so the identifier differs from a
    // registered one as little as possible and a partial comparison in the factory would be
    // noticed.
    unknown[15] ^= 0x01;
    // Starts as a non-null marker that is never dereferenced; the null check below then proves
    // that createInstance cleared the pointer itself.
    void* object = reinterpret_cast<void*> (1);
    EXPECT_NE (factory->createInstance (reinterpret_cast<const char*> (unknown.data()), Vst::IComponent_iid, &object), kResultOk);
    EXPECT_EQ (object, nullptr);
}

//==============================================================================
namespace
{
    // One plug-in as a host holds it: the processing component and its edit controller, joined
    // through their connection points. The destructor body runs before the Ref members release
    // anything, so every pointer it uses is still valid.
    struct Instance
    {
        Ref<Vst::IComponent> component;
        Ref<Vst::IAudioProcessor> processor;
        Ref<Vst::IEditController> controller;
        Ref<Vst::IConnectionPoint> componentPoint, controllerPoint;

        ~Instance()
        {
            // Each step checks for null because SetUp may have stopped halfway. The two halves are
            // disconnected first, so neither is terminated while its peer still holds a connection
            // to it.
            if (componentPoint.get() != nullptr && controllerPoint.get() != nullptr)
            {
                componentPoint->disconnect (controllerPoint.get());
                controllerPoint->disconnect (componentPoint.get());
            }
            if (controller.get() != nullptr)
                controller->terminate();
            if (component.get() != nullptr)
                component->terminate();
        }
    };
}

// Gives every test its own initialised and connected plug-in, so parameter or bus changes in one
// test do not reach the next. A failed ASSERT in SetUp keeps the test body from running.
class Vst3Instance : public Vst3Module
{
protected:
    void SetUp() override
    {
        plugin.component = create<Vst::IComponent> (componentUid, Vst::IComponent_iid);
        ASSERT_NE (plugin.component.get(), nullptr);
        ASSERT_EQ (plugin.component->initialize (nullptr), kResultOk);
        // Audio processing is another interface of the component object, so it is queried from
        // there and not created through the factory.
        plugin.processor = query<Vst::IAudioProcessor> (plugin.component.get(), Vst::IAudioProcessor_iid);
        ASSERT_NE (plugin.processor.get(), nullptr);

        TUID controllerCid;
        // A host learns from the component which controller class to create. The answer is checked
        // against the expected constant, which is then used for the creation below.
        ASSERT_EQ (plugin.component->getControllerClassId (controllerCid), kResultOk);
        EXPECT_EQ (toUid (controllerCid), controllerUid);

        plugin.controller = create<Vst::IEditController> (controllerUid, Vst::IEditController_iid);
        ASSERT_NE (plugin.controller.get(), nullptr);
        ASSERT_EQ (plugin.controller->initialize (nullptr), kResultOk);

        plugin.componentPoint = query<Vst::IConnectionPoint> (plugin.component.get(), Vst::IConnectionPoint_iid);
        plugin.controllerPoint = query<Vst::IConnectionPoint> (plugin.controller.get(), Vst::IConnectionPoint_iid);
        ASSERT_NE (plugin.componentPoint.get(), nullptr);
        ASSERT_NE (plugin.controllerPoint.get(), nullptr);
        // Connected in both directions, since each side is only told about its own peer, and only
        // after both have been initialised.
        plugin.componentPoint->connect (plugin.controllerPoint.get());
        plugin.controllerPoint->connect (plugin.componentPoint.get());
    }

    // Takes a position in the controller's list, so callers depend on the order that
    // ElevenParametersThenTheHostBypass fixes: 1 is Input Gain and 4 is Mix.
    Vst::ParamID idOf (int32 index)
    {
        Vst::ParameterInfo info {};
        plugin.controller->getParameterInfo (index, info);
        return info.id;
    }

    Instance plugin;
};

TEST_F (Vst3Instance, OneStereoInputAndOneStereoOutputBus)
{
    EXPECT_EQ (plugin.component->getBusCount (Vst::kAudio, Vst::kInput), 1);
    EXPECT_EQ (plugin.component->getBusCount (Vst::kAudio, Vst::kOutput), 1);
    EXPECT_EQ (plugin.component->getBusCount (Vst::kEvent, Vst::kInput), 0);
    EXPECT_EQ (plugin.component->getBusCount (Vst::kEvent, Vst::kOutput), 0);

    for (auto [direction, name] : { std::pair { Vst::kInput, "Input" }, std::pair { Vst::kOutput, "Output" } })
    {
        Vst::BusInfo bus {};
        ASSERT_EQ (plugin.component->getBusInfo (Vst::kAudio, direction, 0, bus), kResultOk);
        EXPECT_EQ (toAscii (bus.name), name);
        EXPECT_EQ (bus.channelCount, 2);
        EXPECT_EQ (bus.busType, Vst::kMain);
        // Masked, so the bus may carry other flags; only being active by default is required.
        EXPECT_EQ (bus.flags & Vst::BusInfo::kDefaultActive, static_cast<uint32> (Vst::BusInfo::kDefaultActive));
    }

    EXPECT_EQ (plugin.processor->canProcessSampleSize (Vst::kSample32), kResultTrue);
    EXPECT_NE (plugin.processor->canProcessSampleSize (Vst::kSample64), kResultTrue);
}

TEST_F (Vst3Instance, ReportsTheReverbTailAtTheHostRate)
{
    // The wrapper answers in samples at the rate the host set up; hosts that stop calling a
    // plug-in once its input is silent go by this. The response window lasts as long at every
    // rate: from 88.2 kHz up it plays at the response's own spacing.
    struct Case { double rate, responseRate; };
    // The lower bound is 219136 samples at the response rate. At a 192 kHz host rate with 48 kHz
    // that is about 4.57 s, so the tail must exceed 876544 host samples and stay below 1068544,
    // one second more.
    for (const auto [rate, responseRate] : { Case { 44100.0, 44100.0 }, Case { 96000.0, 48000.0 }, Case { 192000.0, 48000.0 } })
    {
        // The same instance is set up again for each rate while inactive, so the tail has to
        // follow the latest setup and not the first one.
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, 512, rate };
        ASSERT_EQ (plugin.processor->setupProcessing (setup), kResultOk);
        const auto seconds = static_cast<double> (plugin.processor->getTailSamples()) / rate;
        EXPECT_GT (seconds, 219136.0 / responseRate) << rate;
        EXPECT_LT (seconds, 219136.0 / responseRate + 1.0) << rate;
    }
}

TEST_F (Vst3Instance, EveryProgramAHostListsHasAName)
{
    auto units = query<Vst::IUnitInfo> (plugin.controller.get(), Vst::IUnitInfo_iid);
    ASSERT_NE (units.get(), nullptr);

    // Counts programs across all lists. The final check for exactly one also catches a plug-in
    // that lists none, where the loops would pass without testing anything.
    int programs = 0;
    for (int32 list = 0; list < units->getProgramListCount(); ++list)
    {
        Vst::ProgramListInfo info {};
        ASSERT_EQ (units->getProgramListInfo (list, info), kResultTrue);

        for (int32 program = 0; program < info.programCount; ++program, ++programs)
        {
            Vst::String128 name {};
            ASSERT_EQ (units->getProgramName (info.id, program, name), kResultTrue);
            EXPECT_FALSE (toAscii (name).empty()) << "list " << list << ", program " << program;
        }
    }
    EXPECT_EQ (programs, 1);
}

TEST_F (Vst3Instance, AcceptsMonoAndStereoOnlyWithMatchingSides)
{
    using namespace Vst::SpeakerArr;
    // channels is only read for accepted cases, so the refused ones carry 0.
    struct Case { Vst::SpeakerArrangement in, out; bool accepted; int32 channels; };
    const Case cases[] {
        { kMono, kMono, true, 1 },
        { kStereo, kStereo, true, 2 },
        { kStereo, kMono, false, 0 },
        { kMono, kStereo, false, 0 },
        { k51, k51, false, 0 },
        { kStereo, k51, false, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.in) + " -> " + std::to_string (c.out));
        // The call takes pointers to non-const arrangements, so it works on copies and the table
        // stays as it is.
        auto in = c.in, out = c.out;
        const auto result = plugin.processor->setBusArrangements (&in, 1, &out, 1);
        EXPECT_EQ (result == kResultTrue, c.accepted);

        if (c.accepted)
        {
            // The output is checked by its arrangement and the input by its channel count, so both
            // sides must have changed. Mono comes first in the table, so stereo is then reached by
            // switching back from it.
            Vst::SpeakerArrangement current = 0;
            ASSERT_EQ (plugin.processor->getBusArrangement (Vst::kOutput, 0, current), kResultOk);
            EXPECT_EQ (current, c.out);
            Vst::BusInfo bus {};
            plugin.component->getBusInfo (Vst::kAudio, Vst::kInput, 0, bus);
            EXPECT_EQ (bus.channelCount, c.channels);
        }
    }
}

TEST_F (Vst3Instance, ElevenParametersThenTheHostBypass)
{
    // steps is 0 for a continuous parameter and 1 for a two-way switch; defaultValue is normalised
    // to 0..1. The text is listed separately because the number does not reveal it: at 1.0 Decay
    // reads "0%" while Lowpass reads "Off".
    struct Expected { const char* title; int32 steps; double defaultValue; const char* defaultText; };
    const Expected expected[] {
        { "Bypass", 1, 0.0, "Off" },
        { "Input Gain", 0, 0.5, "0.00dB" },
        { "Output Gain", 0, 0.5, "0.00dB" },
        { "Decay", 0, 1.0, "0%" },
        { "Mix", 0, 0.33, "33%" },
        { "Pre Delay", 0, 0.0, "0.00ms" },
        { "Lowpass", 0, 1.0, "Off" },
        { "Highpass", 0, 0.0, "Off" },
        { "Modulate", 1, 1.0, "On" },
        { "HiFi", 1, 0.0, "Off" },
        { "Drive", 0, 0.0, "0%" },
    };
    // Derived from the table, so it is 11 here and also serves below as the index of the wrapper's
    // own switch, which follows the listed parameters.
    constexpr int32 ours = static_cast<int32> (std::size (expected));

    ASSERT_EQ (plugin.controller->getParameterCount(), ours + 1);

    for (int32 i = 0; i < ours; ++i)
    {
        const auto& e = expected[i];
        SCOPED_TRACE (e.title);
        Vst::ParameterInfo info {};
        ASSERT_EQ (plugin.controller->getParameterInfo (i, info), kResultOk);
        EXPECT_EQ (toAscii (info.title), e.title);
        EXPECT_EQ (toAscii (info.units), "");
        // The ID is a hash of the title, so renaming a parameter's ID text would break automation
        // and projects that stored the number.
        EXPECT_EQ (info.id, vstParamIdFor (e.title));
        EXPECT_EQ (info.stepCount, e.steps);
        // A tolerance is needed because a default such as 0.33 changes slightly if it passes
        // through a float on the way to double.
        EXPECT_NEAR (info.defaultNormalizedValue, e.defaultValue, 1e-6);
        EXPECT_EQ (info.unitId, Vst::kRootUnitId);
        // Exact equality means that the listed "Bypass" must not carry kIsBypass; that flag
        // belongs to the wrapper's switch alone.
        EXPECT_EQ (info.flags, Vst::ParameterInfo::kCanAutomate);
        // Checks the current value as well as the advertised default, so a fresh controller has to
        // start at its defaults.
        EXPECT_NEAR (plugin.controller->getParamNormalized (info.id), e.defaultValue, 1e-6);

        Vst::String128 text {};
        ASSERT_EQ (plugin.controller->getParamStringByValue (info.id, info.defaultNormalizedValue, text), kResultOk);
        EXPECT_EQ (toAscii (text), e.defaultText);
    }

    // The wrapper's own switch, which hosts use as "the" bypass.
    Vst::ParameterInfo bypass {};
    ASSERT_EQ (plugin.controller->getParameterInfo (ours, bypass), kResultOk);
    EXPECT_EQ (toAscii (bypass.title), "Bypass");
    EXPECT_EQ (bypass.id, 0x62797073u); // 'byps'
    EXPECT_EQ (bypass.stepCount, 1);
    EXPECT_EQ (bypass.defaultNormalizedValue, 0.0);
    EXPECT_EQ (bypass.flags, Vst::ParameterInfo::kCanAutomate | Vst::ParameterInfo::kIsBypass);
}

TEST_F (Vst3Instance, ProcessesFlushesSilenceAndOddBlockSizes)
{
    // 4096 is the largest block announced, and no block below exceeds it. The calls follow the
    // host's order: setup, buses, setActive, then setProcessing.
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, 4096, 48000.0 };
    ASSERT_EQ (plugin.processor->setupProcessing (setup), kResultOk);
    // Buses start inactive; a host switches on the ones it feeds before activating.
    ASSERT_EQ (plugin.component->activateBus (Vst::kAudio, Vst::kInput, 0, true), kResultTrue);
    ASSERT_EQ (plugin.component->activateBus (Vst::kAudio, Vst::kOutput, 0, true), kResultTrue);
    // Each direction has a single bus, so index 1 does not exist and has to be refused.
    EXPECT_NE (plugin.component->activateBus (Vst::kAudio, Vst::kOutput, 1, true), kResultTrue);
    ASSERT_EQ (plugin.component->setActive (true), kResultOk);
    EXPECT_EQ (plugin.processor->getLatencySamples(), 72u); // 1.5 ms at 48 kHz
    ASSERT_EQ (plugin.processor->setProcessing (true), kResultOk);

    // A parameter flush: changes with no audio buses and no samples.
    ParameterChanges flush;
    flush.add (idOf (4), 0.8);        // Mix
    flush.add (idOf (1), 0.25);       // Input Gain
    flush.add (0x62797073, 1.0);      // host bypass on
    // A default ProcessData has no samples, no buses and null buffer pointers, so process must
    // apply the changes without touching audio.
    Vst::ProcessData data;
    data.inputParameterChanges = &flush;
    EXPECT_EQ (plugin.processor->process (data), kResultOk);

    ParameterChanges unbypass;
    // Takes back the host bypass set by the flush. The same object goes along with every block
    // below, including the empty ones.
    unbypass.add (0x62797073, 0.0);

    std::vector<float> left (4096), right (4096), outLeft (4096), outRight (4096);
    float* inputs[] { left.data(), right.data() };
    float* outputs[] { outLeft.data(), outRight.data() };
    Vst::AudioBusBuffers in, out;
    in.numChannels = out.numChannels = 2;
    in.channelBuffers32 = inputs;
    out.channelBuffers32 = outputs;

    // Empty blocks come both first and between full ones, and short odd sizes follow each other,
    // so block boundaries fall at irregular positions in the stream.
    for (int32 blockSize : { 0, 1, 7, 512, 4096, 0, 33 })
    {
        SCOPED_TRACE ("block " + std::to_string (blockSize));
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        // Filled with 1.0 so that a sample the plug-in leaves unwritten fails the 0.5 limit below.
        std::fill (outLeft.begin(), outLeft.end(), 1.0f);
        std::fill (outRight.begin(), outRight.end(), 1.0f);
        // One bit per channel: 3 is binary 11 and marks left and right as silent. Set again for
        // each block because the same bus structure is reused.
        in.silenceFlags = 3;

        Vst::ProcessData block;
        block.numSamples = blockSize;
        block.numInputs = block.numOutputs = 1;
        block.inputs = &in;
        block.outputs = &out;
        block.inputParameterChanges = &unbypass;
        ASSERT_EQ (plugin.processor->process (block), kResultOk);

        // Written, finite and quiet: a fresh instance's drive stage leaves a decaying offset of
        // at most about 0.182 x 6.99 x Mix 0.33, never a signal.
        for (int32 i = 0; i < blockSize; ++i)
        {
            // The checks are ASSERTs, so the test ends at the first bad sample and does not report
            // thousands of them.
            const auto l = outLeft[static_cast<size_t> (i)], r = outRight[static_cast<size_t> (i)];
            ASSERT_TRUE (std::isfinite (l) && std::isfinite (r)) << i;
            ASSERT_LT (std::abs (l), 0.5f) << i;
            ASSERT_LT (std::abs (r), 0.5f) << i;
        }
    }

    // Shut down in reverse order of starting: processing stops before the component is
    // deactivated.
    EXPECT_EQ (plugin.processor->setProcessing (false), kResultOk);
    EXPECT_EQ (plugin.component->setActive (false), kResultOk);
}
