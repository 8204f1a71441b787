// The stand-in Quillon.aaxplugin: the seven entry points, a recording implementation of the
// description interface, and the effect-parameters class that a host instantiates.

#include "AaxDescription.h"
#include "QuillonAax.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

#ifdef _WIN32
 // extern "C" keeps the names unmangled, so a host can look the entry points up by their plain
 // names.
 #define QUILLON_AAX_EXPORT extern "C" __declspec (dllexport)
#else
 // Default visibility exports the symbol even when the module is built with hidden visibility.
 #define QUILLON_AAX_EXPORT extern "C" __attribute__ ((visibility ("default")))
#endif

namespace
{
    using namespace quillon::aax;

    // Collects one stem-format pair's properties. The two stem formats are also copied into fields
    // of the record, so a host can read them without searching the property list.
    struct RecordedComponent final : ComponentDescriptor
    {
        void addProperty (Property id, std::int32_t value) override
        {
            // Properties are appended without a search, so an id added twice appears twice, while
            // the stem-format fields keep the last value.
            properties.push_back ({ static_cast<std::uint32_t> (id), value });

            if (id == Property::inputStemFormat)  record.inputStemFormat = value;
            if (id == Property::outputStemFormat) record.outputStemFormat = value;
        }

        // Fills in the pointer and count. It has to follow the last addProperty, because a growing
        // vector may move its storage and leave record.properties dangling.
        const QuillonAaxComponent& finish()
        {
            record.numProperties = static_cast<std::uint32_t> (properties.size());
            record.properties = properties.data();
            return record;
        }

        std::vector<QuillonAaxProperty> properties;
        QuillonAaxComponent record {};
    };

    // Records one effect. pending owns each component made, while components lists, in order,
    // those handed back through addComponent; a component that is made but never added stays out
    // of the host's view.
    struct RecordedEffect final : EffectDescriptor
    {
        void addName (const char* name) override                  { names.emplace_back (name); }
        void addCategory (Category c) override                    { category = static_cast<std::uint32_t> (c); }
        // The components are held by unique_ptr, so the returned reference stays valid when
        // pending grows.
        ComponentDescriptor& newComponentDescriptor() override    { return *pending.emplace_back (std::make_unique<RecordedComponent>()); }
        // The cast relies on the descriptor having come from newComponentDescriptor of this
        // recorder.
        void addComponent (ComponentDescriptor& c) override       { components.push_back (static_cast<RecordedComponent*> (&c)); }
        void setUsesOwnEditor (bool own) override                 { usesOwnEditor = own; }
        // For MIDI nodes and meters the record carries just counts, so their names are dropped
        // here.
        void addMidiNode (const char*) override                   { ++midiNodes; }
        void addMeter (const char*) override                      { ++meters; }
        void addSideChainInput() override                         { ++sideChainInputs; }
        void setMasterBypass (const char* id, const char* name) override { bypassId = id; bypassName = name; }

        std::vector<std::string> names;
        std::uint32_t category = 0;
        std::vector<std::unique_ptr<RecordedComponent>> pending;
        std::vector<RecordedComponent*> components;
        bool usesOwnEditor = false;
        std::uint32_t midiNodes = 0, meters = 0, sideChainInputs = 0;
        std::string bypassId, bypassName;
    };

    /** Keeps everything a host was handed valid until shutdown. */
    struct RecordedPlugin final : Collection
    {
        // As with components, the unique_ptr keeps each descriptor's address fixed while more are
        // added.
        EffectDescriptor& newDescriptor() override { return *descriptors.emplace_back (std::make_unique<RecordedEffect>()); }

        // Copies the identifier and keeps a plain pointer to the effect, which descriptors goes on
        // owning.
        void addEffect (const char* id, EffectDescriptor& e) override
        {
            effects.push_back ({ id, static_cast<RecordedEffect*> (&e) });
        }

        void setManufacturerName (const char* name) override { manufacturer = name; }
        void addPackageName (const char* name) override      { packageNames.emplace_back (name); }
        void setPackageVersion (std::uint32_t v) override    { packageVersion = v; }

        // Turns the recorded strings and vectors into the C records. Call it once, after the last
        // recording call: it appends to the pointer tables without clearing them, and the records
        // point into strings and vectors that must not change afterwards.
        const QuillonAaxPlugin& finish()
        {
            for (const auto& n : packageNames)
                packageNamePointers.push_back (n.c_str());

            for (auto& [id, effect] : effects)
            {
                // When namePointers grows, the inner vectors are moved but their heap buffers stay
                // put, so a data() pointer stored in an earlier record still holds.
                auto& pointers = namePointers.emplace_back();
                for (const auto& n : effect->names)
                    pointers.push_back (n.c_str());

                QuillonAaxEffect record {};
                record.identifier = id.c_str();
                record.numNames = static_cast<std::uint32_t> (pointers.size());
                record.names = pointers.data();
                record.category = effect->category;
                record.numComponents = static_cast<std::uint32_t> (effect->components.size());
                record.usesOwnEditor = effect->usesOwnEditor ? 1 : 0;
                record.numMidiNodes = effect->midiNodes;
                record.numMeters = effect->meters;
                record.numSideChainInputs = effect->sideChainInputs;
                record.masterBypassIdentifier = effect->bypassId.c_str();
                record.masterBypassName = effect->bypassName.c_str();
                effectRecords.push_back (record);

                // Components of successive effects go into one flat list, which
                // ACFRegisterComponent indexes. If the first effect had 2 and the second 3, index
                // 2 would be the second effect's first component; numComponents lets a host split
                // the list.
                for (auto* c : effect->components)
                    componentRecords.push_back (&c->finish());
            }

            // Set last, because effectRecords and packageNamePointers have stopped growing and
            // their data() is final.
            plugin.manufacturerName = manufacturer.c_str();
            plugin.numPackageNames = static_cast<std::uint32_t> (packageNamePointers.size());
            plugin.packageNames = packageNamePointers.data();
            plugin.packageVersion = packageVersion;
            plugin.numEffects = static_cast<std::uint32_t> (effectRecords.size());
            plugin.effects = effectRecords.data();
            return plugin;
        }

        std::vector<std::unique_ptr<RecordedEffect>> descriptors;
        std::vector<std::pair<std::string, RecordedEffect*>> effects;
        std::string manufacturer;
        std::vector<std::string> packageNames;
        std::uint32_t packageVersion = 0;

        // From here on the members are the tables built by finish, pointing into the recorded
        // members above.
        std::vector<const char*> packageNamePointers;
        std::vector<std::vector<const char*>> namePointers;
        std::vector<QuillonAaxEffect> effectRecords;
        std::vector<const QuillonAaxComponent*> componentRecords;
        QuillonAaxPlugin plugin {};
    };

    //==============================================================================
    /** The effect-parameters object: the processor's parameters, then the master bypass that
        the wrapper owns because the processor names none. */
    struct EffectInstance
    {
        EffectInstance()
        {
            juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_AAX);
            processor.reset (createPluginFilter());
            juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

            // Uses the same condition, identifier and name as describeEffects, so the control an
            // instance offers matches the bypass that was described. It starts as false, not
            // bypassed.
            if (processor != nullptr && processor->getBypassParameter() == nullptr)
                masterBypass = std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "MasterBypassID", 1 }, "Master Bypass", false);
        }

        // Maps a host index to a parameter. With 5 processor parameters, 0 to 4 are those, 5 is
        // the master bypass if there is one, and 6 gives null. An index too large for int turns
        // negative, and the JUCE array answers that with null as well.
        juce::AudioProcessorParameter* control (std::uint32_t index) const
        {
            const auto& params = processor->getParameters();
            const auto i = static_cast<int> (index);

            if (i < params.size())
                return params[i];

            return i == params.size() ? masterBypass.get() : nullptr;
        }

        // Must agree with control(): the bypass counts as one more, so 5 parameters plus bypass
        // give 6.
        std::uint32_t count() const
        {
            return static_cast<std::uint32_t> (processor->getParameters().size()) + (masterBypass != nullptr ? 1u : 0u);
        }

        // Can be null after construction; control and count need it set, and createInstance hands
        // out no instance without it.
        std::unique_ptr<juce::AudioProcessor> processor;
        std::unique_ptr<juce::AudioParameterBool> masterBypass;
    };

    // Counts nested ACFStartup calls, so that JUCE starts with the first and stops with the last
    // matching ACFShutdown.
    std::atomic<int> startups { 0 };
    std::atomic<int> liveInstances { 0 };
    // Built on the first ACFRegisterPlugin and kept until the last shutdown; the records given to
    // the host live inside it.
    std::unique_ptr<RecordedPlugin> description;

    // Copies as much as fits and always terminates the text unless size is 0. With size 8, the 9
    // bytes of "Threshold" become "Thresho" and a zero.
    void copyText (const juce::String& text, char* destination, std::size_t size)
    {
        // Without this, size - 1 would wrap round to a huge number.
        if (size == 0)
            return;
        const auto utf8 = text.toStdString();
        const auto n = std::min (utf8.size(), size - 1);
        std::memcpy (destination, utf8.data(), n);
        destination[n] = 0;
    }

    void* createInstance()
    {
        auto instance = std::make_unique<EffectInstance>();
        // The unique_ptr deletes the half-made instance here, and the live count has not been
        // raised yet.
        if (instance->processor == nullptr)
            return nullptr;
        ++liveInstances;
        // Ownership passes to the host, which gives it back through releaseInstance.
        return instance.release();
    }

    void releaseInstance (void* instance)
    {
        if (instance == nullptr)
            return;
        // The count drops after the destructor has finished, so ACFCanUnloadNow does not say yes
        // while the instance's code is still running.
        delete static_cast<EffectInstance*> (instance);
        --liveInstances;
    }

    std::uint32_t getNumControls (void* instance)
    {
        return instance != nullptr ? static_cast<EffectInstance*> (instance)->count() : 0;
    }

    int32_t getControl (void* instance, std::uint32_t index, QuillonAaxControl* out)
    {
        if (instance == nullptr || out == nullptr)
            return QUILLON_AAX_NULL_POINTER;

        auto* p = static_cast<EffectInstance*> (instance)->control (index);
        if (p == nullptr)
            return QUILLON_AAX_BAD_INDEX;

        *out = {};
        // A parameter without an ID of its own is identified by its index written as text. The
        // master bypass does have one, so it reports "MasterBypassID".
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*> (p);
        copyText (id != nullptr ? id->getParameterID() : juce::String (p->getParameterIndex()), out->identifier, sizeof (out->identifier));
        copyText (p->getName (64), out->name, sizeof (out->name));
        out->defaultValue = p->getDefaultValue();
        out->value = p->getValue();
        // The condition covers both tests, since || binds tighter than ?:. JUCE reports a very
        // large step count for continuous parameters, which is replaced by the interface's 0.
        out->numSteps = p->isDiscrete() || p->isBoolean() ? p->getNumSteps() : 0;
        return QUILLON_AAX_OK;
    }

    int32_t setControlValue (void* instance, std::uint32_t index, float normalised)
    {
        if (instance == nullptr)
            return QUILLON_AAX_NULL_POINTER;
        auto* p = static_cast<EffectInstance*> (instance)->control (index);
        if (p == nullptr)
            return QUILLON_AAX_BAD_INDEX;
        // Out-of-range input is clamped, so 1.5 becomes 1. setValue, unlike setValueNotifyingHost,
        // does not report the change back to listeners.
        p->setValue (juce::jlimit (0.0f, 1.0f, normalised));
        return QUILLON_AAX_OK;
    }

    int32_t getControlText (void* instance, std::uint32_t index, float normalised, char* text, std::uint32_t size)
    {
        if (instance == nullptr || text == nullptr)
            return QUILLON_AAX_NULL_POINTER;
        auto* p = static_cast<EffectInstance*> (instance)->control (index);
        if (p == nullptr)
            return QUILLON_AAX_BAD_INDEX;
        // Formats the value passed in, not the current one, and changes nothing. size limits the
        // text twice: as a character count for JUCE and as the buffer's byte count in copyText. A
        // size of 0 writes nothing and still returns OK.
        copyText (p->getText (normalised, static_cast<int> (size)), text, size);
        return QUILLON_AAX_OK;
    }

    // The initialisers are matched by position, so their order must follow the fields of
    // QuillonAaxFactory.
    const QuillonAaxFactory effectFactory { createInstance, releaseInstance, getNumControls,
                                            getControl, setControlValue, getControlText };
}

//==============================================================================
QUILLON_AAX_EXPORT int32_t ACFStartup (void*)
{
    // The postfix increment yields the old count, so JUCE is initialised by the first call alone.
    if (startups++ == 0)
        juce::initialiseJuce_GUI();
    return QUILLON_AAX_OK;
}

QUILLON_AAX_EXPORT int32_t ACFGetSDKVersion (uint64_t* version)
{
    // Needs no earlier ACFStartup, unlike the registration calls.
    if (version == nullptr)
        return QUILLON_AAX_NULL_POINTER;
    *version = QUILLON_AAX_INTERFACE_VERSION;
    return QUILLON_AAX_OK;
}

QUILLON_AAX_EXPORT int32_t ACFRegisterPlugin (void*, const QuillonAaxPlugin** plugin)
{
    if (plugin == nullptr)
        return QUILLON_AAX_NULL_POINTER;
    *plugin = nullptr;
    if (startups == 0)
        return QUILLON_AAX_NOT_STARTED;

    // Later calls return the same record, so pointers a host already holds stay good.
    if (description == nullptr)
    {
        auto recorded = std::make_unique<RecordedPlugin>();
        // On failure the partial recording is discarded and description stays null, so another
        // call tries again from the start.
        if (! describeEffects (*recorded))
            return QUILLON_AAX_FAILED;
        recorded->finish();
        // Moves just the owning pointer. The recorder itself stays where it is, which matters
        // because its records point at its own strings.
        description = std::move (recorded);
    }

    *plugin = &description->plugin;
    return QUILLON_AAX_OK;
}

QUILLON_AAX_EXPORT int32_t ACFRegisterComponent (void*, uint32_t index, const QuillonAaxComponent** component)
{
    if (component == nullptr)
        return QUILLON_AAX_NULL_POINTER;
    *component = nullptr;
    // ACFRegisterPlugin has to succeed first, since it builds the list indexed below.
    if (startups == 0 || description == nullptr)
        return QUILLON_AAX_NOT_STARTED;
    if (index >= description->componentRecords.size())
        return QUILLON_AAX_BAD_INDEX;

    *component = description->componentRecords[index];
    return QUILLON_AAX_OK;
}

QUILLON_AAX_EXPORT int32_t ACFGetClassFactory (void*, const uint8_t* classId, const uint8_t* interfaceId, void** factory)
{
    static const uint8_t effectClass[16] = QUILLON_AAX_EFFECT_PARAMETERS_CLASS;
    static const uint8_t factoryInterface[16] = QUILLON_AAX_FACTORY_INTERFACE;

    if (factory == nullptr || classId == nullptr || interfaceId == nullptr)
        return QUILLON_AAX_NULL_POINTER;
    *factory = nullptr;
    if (startups == 0)
        return QUILLON_AAX_NOT_STARTED;
    // Both identifiers must match in full, and the host must supply 16 readable bytes for each.
    if (std::memcmp (classId, effectClass, 16) != 0 || std::memcmp (interfaceId, factoryInterface, 16) != 0)
        return QUILLON_AAX_NO_CLASS;

    *factory = const_cast<QuillonAaxFactory*> (&effectFactory);
    return QUILLON_AAX_OK;
}

QUILLON_AAX_EXPORT int32_t ACFCanUnloadNow (void*)
{
    // Looks at live effect instances alone; a remaining startup or description does not hold the
    // module back.
    return liveInstances == 0 ? QUILLON_AAX_OK : QUILLON_AAX_FALSE;
}

QUILLON_AAX_EXPORT int32_t ACFShutdown (void*)
{
    if (startups == 0)
        return QUILLON_AAX_NOT_STARTED;

    // After two startups the first shutdown leaves the count at 1 and everything in place. The
    // second frees the description, which ends the validity of the records a host was given.
    if (--startups == 0)
    {
        description.reset();
        juce::shutdownJuce_GUI();
    }
    return QUILLON_AAX_OK;
}
