// The stand-in Quillon.aaxplugin, driven the way an AAX host drives a plug-in module.

#include "QuillonAax.h"

#include <gtest/gtest.h>

#ifdef _WIN32
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#else
 #include <dlfcn.h>
#endif

#include <cstring>
#include <string>
#include <vector>

namespace
{
    // The host's side of loading: LoadLibrary on Windows, dlopen elsewhere.
   #ifdef _WIN32
    void* openModule (const char* path) { return reinterpret_cast<void*> (LoadLibraryA (path)); }
    void* symbol (void* module, const char* name)
    {
        return reinterpret_cast<void*> (GetProcAddress (static_cast<HMODULE> (module), name));
    }
    std::string loadError() { return "LoadLibrary error " + std::to_string (GetLastError()); }
   #else
    // RTLD_NOW resolves the module's undefined symbols during the load, so a missing one fails
    // here and not at a later call. RTLD_LOCAL keeps its exports out of the lookup for libraries
    // loaded afterwards.
    void* openModule (const char* path) { return dlopen (path, RTLD_NOW | RTLD_LOCAL); }
    void* symbol (void* module, const char* name) { return dlsym (module, name); }
    // Call this only after a failed load: dlerror() returns null when no error is pending, and a
    // std::string can't be built from null.
    std::string loadError() { return dlerror(); }
   #endif

    // Opens the module and looks up its entry points without calling them. There is no destructor,
    // so the library stays loaded: a later Module in the same process gets the same copy, with the
    // started or stopped state the previous test left.
    struct Module
    {
        Module()
        {
            handle = openModule (QUILLON_AAX_MODULE);
            // Returning before any symbol lookup leaves the loader's error in place for
            // loadError() and all the entry points null.
            if (handle == nullptr)
                return;
            startup = reinterpret_cast<QuillonAaxStartup> (symbol (handle, "ACFStartup"));
            getSDKVersion = reinterpret_cast<QuillonAaxGetSDKVersion> (symbol (handle, "ACFGetSDKVersion"));
            registerPlugin = reinterpret_cast<QuillonAaxRegisterPlugin> (symbol (handle, "ACFRegisterPlugin"));
            registerComponent = reinterpret_cast<QuillonAaxRegisterComponent> (symbol (handle, "ACFRegisterComponent"));
            getClassFactory = reinterpret_cast<QuillonAaxGetClassFactory> (symbol (handle, "ACFGetClassFactory"));
            canUnloadNow = reinterpret_cast<QuillonAaxCanUnloadNow> (symbol (handle, "ACFCanUnloadNow"));
            shutdown = reinterpret_cast<QuillonAaxShutdown> (symbol (handle, "ACFShutdown"));
        }

        // Also false after a failed load, since the pointers then keep their null initialisers.
        bool complete() const
        {
            return startup && getSDKVersion && registerPlugin && registerComponent && getClassFactory && canUnloadNow && shutdown;
        }

        void* handle = nullptr;
        QuillonAaxStartup startup = nullptr;
        QuillonAaxGetSDKVersion getSDKVersion = nullptr;
        QuillonAaxRegisterPlugin registerPlugin = nullptr;
        QuillonAaxRegisterComponent registerComponent = nullptr;
        QuillonAaxGetClassFactory getClassFactory = nullptr;
        QuillonAaxCanUnloadNow canUnloadNow = nullptr;
        QuillonAaxShutdown shutdown = nullptr;
    };

    // Packs four characters with the first in the top byte: "jcbb" gives 0x6A636262. The parameter
    // is an array of five, four letters and the terminator, so a literal of another length does
    // not compile. Going through uint8_t keeps a negative char from spreading its sign bits over
    // the other bytes.
    constexpr uint32_t fourCC (const char (&c)[5])
    {
        return (uint32_t (uint8_t (c[0])) << 24) | (uint32_t (uint8_t (c[1])) << 16) | (uint32_t (uint8_t (c[2])) << 8) | uint32_t (uint8_t (c[3]));
    }

    // Property numbers of the description interface (quillon::aax::Property).
    enum : uint32_t { manufacturerId = 1, productId, nativeTypeId, audioSuiteTypeId, inputStemFormat,
                      // Only the first value is written out and the others count on from it, so
                      // inputStemFormat is 5 and supportsSideChainInput is 10. A name inserted in
                      // between would shift all those after it.
                      outputStemFormat, canBypass, multiMonoSupport, observesTransportState, supportsSideChainInput };
    constexpr uint32_t reverbCategory = 4;
    constexpr int32_t mono = 1, stereo = 2;

    // The order of the list matters, because the test compares it with the component's properties
    // index by index. It is not the numeric order of the ids: canBypass, 7, comes third. One stem
    // value serves for both input and output.
    std::vector<QuillonAaxProperty> expectedProperties (int32_t stem, const char (&native)[5], const char (&audioSuite)[5])
    {
        return {
            { manufacturerId, int32_t (fourCC ("OnDr")) },
            { productId, int32_t (fourCC ("Qlrv")) },
            { canBypass, 1 },
            { inputStemFormat, stem },
            { outputStemFormat, stem },
            { nativeTypeId, int32_t (fourCC (native)) },
            { audioSuiteTypeId, int32_t (fourCC (audioSuite)) },
            { multiMonoSupport, 1 },
            { observesTransportState, 1 },
            { supportsSideChainInput, 0 },
        };
    }
}

TEST (AaxStandIn, ExportsTheSevenEntryPointsAndNothingOfJuce)
{
    Module module;
    // Stops the test on a failed load, before symbol() is given a null handle, which dlsym can
    // take on some platforms as a request to search the whole process.
    ASSERT_NE (module.handle, nullptr) << loadError();
    EXPECT_TRUE (module.complete());
    // This is the Itanium C++ ABI's mangled form of createPluginFilter(), the function through
    // which a JUCE plug-in creates its processor. GetPluginFactory is the entry point of a VST3
    // module. A null result means that the name can't be found through this handle.
    EXPECT_EQ (symbol (module.handle, "_Z18createPluginFilterv"), nullptr);
    EXPECT_EQ (symbol (module.handle, "GetPluginFactory"), nullptr);
}

// Relies on the module being stopped on entry. Constructing Module does not start it, and the test
// that does call startup ends with a shutdown, so the two can share a process.
TEST (AaxStandIn, RefusesRegistrationBeforeStartup)
{
    Module module;
    ASSERT_TRUE (module.complete());

    const QuillonAaxPlugin* plugin = nullptr;
    EXPECT_EQ (module.registerPlugin (nullptr, &plugin), QUILLON_AAX_NOT_STARTED);
    EXPECT_EQ (plugin, nullptr);
    const QuillonAaxComponent* component = nullptr;
    EXPECT_EQ (module.registerComponent (nullptr, 0, &component), QUILLON_AAX_NOT_STARTED);
    EXPECT_EQ (module.shutdown (nullptr), QUILLON_AAX_NOT_STARTED);
    // Unlike the calls above, this one is expected to succeed without startup: no instance exists
    // to hold the module.
    EXPECT_EQ (module.canUnloadNow (nullptr), QUILLON_AAX_OK);
}

TEST (AaxStandIn, DescribesTheEffectInHostOrder)
{
    Module module;
    ASSERT_TRUE (module.complete());

    // 1. startup
    ASSERT_EQ (module.startup (nullptr), QUILLON_AAX_OK);

    // 2. SDK version
    uint64_t version = 0;
    ASSERT_EQ (module.getSDKVersion (&version), QUILLON_AAX_OK);
    // The 64-bit value has 1 in its upper half and 0 in its lower half, so a version cut to 32
    // bits would read as 0.
    EXPECT_EQ (version, 0x0000000100000000ull);
    EXPECT_EQ (module.getSDKVersion (nullptr), QUILLON_AAX_NULL_POINTER);

    // 3. the plug-in: package and effect
    const QuillonAaxPlugin* plugin = nullptr;
    ASSERT_EQ (module.registerPlugin (nullptr, &plugin), QUILLON_AAX_OK);
    // ASSERT leaves the test at once where EXPECT carries on, so it guards the pointers and counts
    // that the following lines dereference or index with.
    ASSERT_NE (plugin, nullptr);
    EXPECT_STREQ (plugin->manufacturerName, "Ondrel Audio");
    ASSERT_EQ (plugin->numPackageNames, 2u);
    EXPECT_STREQ (plugin->packageNames[0], "Quillon");
    EXPECT_STREQ (plugin->packageNames[1], "Quillon");
    EXPECT_EQ (plugin->packageVersion, 0x10000u);
    ASSERT_EQ (plugin->numEffects, 1u);

    const auto& effect = plugin->effects[0];
    EXPECT_STREQ (effect.identifier, "com.OndrelAudio.Quillon");
    ASSERT_EQ (effect.numNames, 1u);
    EXPECT_STREQ (effect.names[0], "Quillon");
    EXPECT_EQ (effect.category, reverbCategory);
    // The same 2 bounds the component loop below and is the first index expected to be refused
    // after it.
    EXPECT_EQ (effect.numComponents, 2u);
    EXPECT_EQ (effect.usesOwnEditor, 1);
    EXPECT_EQ (effect.numMidiNodes, 0u);
    EXPECT_EQ (effect.numMeters, 0u);
    EXPECT_EQ (effect.numSideChainInputs, 0u);
    EXPECT_STREQ (effect.masterBypassIdentifier, "MasterBypassID");
    EXPECT_STREQ (effect.masterBypassName, "Master Bypass");

    // 4. the components: mono to mono and stereo to stereo, nothing else
    struct ExpectedComponent { int32_t stem; std::vector<QuillonAaxProperty> properties; };
    // The position in this array is the component index passed to registerComponent: 0 is mono, 1
    // is stereo.
    const ExpectedComponent expected[] {
        { mono, expectedProperties (mono, "jcbb", "jybb") },
        { stereo, expectedProperties (stereo, "jccc", "jycc") },
    };

    for (uint32_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE ("component " + std::to_string (i));
        const QuillonAaxComponent* component = nullptr;
        ASSERT_EQ (module.registerComponent (nullptr, i, &component), QUILLON_AAX_OK);
        ASSERT_NE (component, nullptr);
        EXPECT_EQ (component->inputStemFormat, expected[i].stem);
        EXPECT_EQ (component->outputStemFormat, expected[i].stem);
        // The sizes must agree before the loop, which runs to the module's count and would
        // otherwise index past the end of the expected list.
        ASSERT_EQ (component->numProperties, expected[i].properties.size());

        for (uint32_t p = 0; p < component->numProperties; ++p)
        {
            EXPECT_EQ (component->properties[p].id, expected[i].properties[p].id) << "property " << p;
            EXPECT_EQ (component->properties[p].value, expected[i].properties[p].value) << "property " << p;
        }
    }

    const QuillonAaxComponent* beyond = nullptr;
    EXPECT_EQ (module.registerComponent (nullptr, 2, &beyond), QUILLON_AAX_BAD_INDEX);
    EXPECT_EQ (beyond, nullptr);

    // 5. the class factory and an effect instance with its controls
    const uint8_t effectClass[16] = QUILLON_AAX_EFFECT_PARAMETERS_CLASS;
    const uint8_t factoryInterface[16] = QUILLON_AAX_FACTORY_INTERFACE;
    uint8_t otherClass[16];
    std::memcpy (otherClass, effectClass, 16);
    // Flipping the lowest bit of the last byte makes an id that differs from the real class in one
    // bit, so a lookup that compared only the first 15 bytes would wrongly accept it.
    otherClass[15] ^= 1;

    // Starts as a non-null dummy that is never dereferenced, so the null check below shows that
    // the module itself clears the output on failure. A pointer that began as null could not show
    // that.
    void* unknown = reinterpret_cast<void*> (1);
    EXPECT_EQ (module.getClassFactory (nullptr, otherClass, factoryInterface, &unknown), QUILLON_AAX_NO_CLASS);
    EXPECT_EQ (unknown, nullptr);

    void* factoryPointer = nullptr;
    ASSERT_EQ (module.getClassFactory (nullptr, effectClass, factoryInterface, &factoryPointer), QUILLON_AAX_OK);
    const auto* factory = static_cast<const QuillonAaxFactory*> (factoryPointer);
    ASSERT_NE (factory, nullptr);

    void* instance = factory->createInstance();
    ASSERT_NE (instance, nullptr);

    struct ExpectedControl { const char* id; const char* name; float defaultValue; int32_t steps; };
    // The row number is the control index, so index 4 below is Mix and index 11 is Master Bypass.
    // Defaults lie between 0 and 1; the four controls with 2 steps are Bypass, Modulate, HiFi and
    // Master Bypass, and the others report 0.
    const ExpectedControl controls[] {
        { "Bypass", "Bypass", 0.0f, 2 },          { "Input Gain", "Input Gain", 0.5f, 0 },
        { "Output Gain", "Output Gain", 0.5f, 0 }, { "Decay", "Decay", 1.0f, 0 },
        { "Mix", "Mix", 0.33f, 0 },                { "Pre Delay", "Pre Delay", 0.0f, 0 },
        { "Lowpass", "Lowpass", 1.0f, 0 },         { "Highpass", "Highpass", 0.0f, 0 },
        { "Modulate", "Modulate", 1.0f, 2 },       { "HiFi", "HiFi", 0.0f, 2 },
        { "Drive", "Drive", 0.0f, 0 },             { "MasterBypassID", "Master Bypass", 0.0f, 2 },
    };

    ASSERT_EQ (factory->getNumControls (instance), std::size (controls));
    for (uint32_t i = 0; i < std::size (controls); ++i)
    {
        SCOPED_TRACE (controls[i].name);
        QuillonAaxControl control {};
        ASSERT_EQ (factory->getControl (instance, i, &control), QUILLON_AAX_OK);
        EXPECT_STREQ (control.identifier, controls[i].id);
        EXPECT_STREQ (control.name, controls[i].name);
        EXPECT_NEAR (control.defaultValue, controls[i].defaultValue, 1e-6f);
        // A new instance must start at its defaults, so the current value is held to the same
        // number as the default.
        EXPECT_NEAR (control.value, controls[i].defaultValue, 1e-6f);
        EXPECT_EQ (control.numSteps, controls[i].steps);
    }

    QuillonAaxControl none {};
    // The twelve controls have indices 0 to 11, which makes 12 the first one out of range.
    EXPECT_EQ (factory->getControl (instance, 12, &none), QUILLON_AAX_BAD_INDEX);

    char text[32] {};
    // 0.29f is stored as about 0.28999999, so times 100 in double precision it is just under 29.
    // The expected "28%" fits cutting off the fraction; rounding would give "29%".
    ASSERT_EQ (factory->getControlText (instance, 4, 0.29f, text, sizeof (text)), QUILLON_AAX_OK);
    EXPECT_STREQ (text, "28%");
    // The text belongs to the value passed in, not to the control's own: this instance's Master
    // Bypass is still at 0, yet 1.0 must read "On".
    ASSERT_EQ (factory->getControlText (instance, 11, 1.0f, text, sizeof (text)), QUILLON_AAX_OK);
    EXPECT_STREQ (text, "On");
    ASSERT_EQ (factory->setControlValue (instance, 4, 0.75f), QUILLON_AAX_OK);
    QuillonAaxControl mix {};
    // The status is not checked here, but mix starts zeroed, so a call that left it unfilled would
    // fail the comparison with 0.75.
    factory->getControl (instance, 4, &mix);
    EXPECT_NEAR (mix.value, 0.75f, 1e-6f);

    // 6. the module stays while an instance lives
    EXPECT_EQ (module.canUnloadNow (nullptr), QUILLON_AAX_FALSE);
    // The release has to come between the two checks: it alone turns the answer from
    // QUILLON_AAX_FALSE to QUILLON_AAX_OK, while the module is still started.
    factory->releaseInstance (instance);
    EXPECT_EQ (module.canUnloadNow (nullptr), QUILLON_AAX_OK);

    // 7. shutdown; afterwards nothing is handed out
    EXPECT_EQ (module.shutdown (nullptr), QUILLON_AAX_OK);
    const QuillonAaxPlugin* after = nullptr;
    // After shutdown the module must answer as it did before startup, and a second shutdown is
    // refused in the same way.
    EXPECT_EQ (module.registerPlugin (nullptr, &after), QUILLON_AAX_NOT_STARTED);
    EXPECT_EQ (module.shutdown (nullptr), QUILLON_AAX_NOT_STARTED);
}
