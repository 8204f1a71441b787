/*
 * Answers an AAX host's questions about the plug-in by making a processor and reading its names,
 * MIDI use, parameters and bus layouts into the abstract Collection. describeEffects drives this:
 * it fills one effect descriptor, tries each pairing of the formats table on the processor and
 * adds a component for each pair that is accepted. The type IDs in those components come from
 * typeIdFor, which makes a fresh processor per call. The formats table serves both directions: the
 * pairing loop walks its rows, and channelSetOf looks stem formats up in them.
 */
#include "AaxDescription.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>
#include <memory>

// The plug-in supplies this factory. The processor it returns belongs to the caller, so
// createProcessor puts it straight into a unique_ptr.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace quillon::aax
{
    namespace
    {
        struct Format
        {
            StemFormat stem;
            juce::AudioChannelSet set;
        };

        // The formats worth offering a host; the processor's layout check picks from them.
        const Format formats[] {
            { StemFormat::mono, juce::AudioChannelSet::mono() },
            { StemFormat::stereo, juce::AudioChannelSet::stereo() },
            { StemFormat::lcr, juce::AudioChannelSet::createLCR() },
            { StemFormat::lcrs, juce::AudioChannelSet::createLCRS() },
            { StemFormat::quad, juce::AudioChannelSet::quadraphonic() },
            { StemFormat::surround50, juce::AudioChannelSet::create5point0() },
            { StemFormat::surround51, juce::AudioChannelSet::create5point1() },
            { StemFormat::surround70, juce::AudioChannelSet::create7point0() },
            { StemFormat::surround71, juce::AudioChannelSet::create7point1() },
        };

       #if JUCE_VERSION >= 0x080004
        // From JUCE 8.0.4 juce_add_plugin hands over AAX's category bit mask, in which our
        // category n (EQ = 1) is bit n - 1.
        Category categoryFromSetting (std::uint32_t mask)
        {
            // A category matches when its one bit equals the whole mask: 1 gives eq, 2 dynamics, 4
            // pitchShift, and so on up to 64 for harmonic. A mask of 0, or one with several bits
            // set such as 3, matches nothing and ends as none.
            for (auto n = static_cast<std::uint32_t> (Category::eq); n <= static_cast<std::uint32_t> (Category::harmonic); ++n)
                if (mask == (1u << (n - 1)))
                    return static_cast<Category> (n);
            return Category::none;
        }

        Category pluginCategory() { return categoryFromSetting (static_cast<std::uint32_t> (JucePlugin_AAXCategory)); }
       #else
        // Earlier versions hand over the category's name.
        Category categoryFromSetting (const char* setting)
        {
            struct Entry { const char* name; Category category; };
            const Entry entries[] {
                { "AAX_ePlugInCategory_EQ", Category::eq },
                { "AAX_ePlugInCategory_Dynamics", Category::dynamics },
                { "AAX_ePlugInCategory_PitchShift", Category::pitchShift },
                { "AAX_ePlugInCategory_Reverb", Category::reverb },
                { "AAX_ePlugInCategory_Delay", Category::delay },
                { "AAX_ePlugInCategory_Modulation", Category::modulation },
                { "AAX_ePlugInCategory_Harmonic", Category::harmonic },
            };

            // Whole names are compared, case included, so a setting that joins several names with
            // an operator ends as none.
            for (const auto& e : entries)
                if (std::strcmp (e.name, setting) == 0)
                    return e.category;
            return Category::none;
        }

        // JUCE_STRINGIFY expands the macro before quoting it, so the comparison sees the
        // configured name rather than the text "JucePlugin_AAXCategory".
        Category pluginCategory() { return categoryFromSetting (JUCE_STRINGIFY (JucePlugin_AAXCategory)); }
       #endif

        std::unique_ptr<juce::AudioProcessor> createProcessor()
        {
            // The AudioProcessor constructor reads this setting into its wrapperType, so it has to
            // be in place before createPluginFilter runs.
            juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_AAX);
            std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
            // Reset at once, or a processor made later for another purpose would also take itself
            // for an AAX one.
            juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
            return processor;
        }

        // The reverse lookup of the formats table. A stem format without a row, such as none,
        // yields the disabled set, which has no channels.
        juce::AudioChannelSet channelSetOf (StemFormat stem)
        {
            for (const auto& f : formats)
                if (f.stem == stem)
                    return f.set;
            return juce::AudioChannelSet::disabled();
        }
    }

    std::int32_t typeIdFor (StemFormat input, StemFormat output, bool audioSuite)
    {
        // JUCE computes the ID from channel sets, not stem numbers, so both formats are translated
        // first. The processor lives just for this question.
        auto processor = createProcessor();
       #if JUCE_MAJOR_VERSION >= 8
        return processor->getAAXClientExtensions().getPluginIDForMainBusConfig (channelSetOf (input), channelSetOf (output), audioSuite);
       #else
        return processor->getAAXPluginIDForMainBusConfig (channelSetOf (input), channelSetOf (output), audioSuite);
       #endif
    }

    bool describeEffects (Collection& collection)
    {
        auto processor = createProcessor();

        // Nothing has been written to the collection yet, so a false return leaves it untouched.
        if (processor == nullptr)
            return false;

        auto& effect = collection.newDescriptor();

        auto names = processor->getAlternateDisplayNames();
        // The description goes in front so that it is the first name recorded. removeDuplicates
        // keeps the first of equal strings, and false makes the comparison case-sensitive, so an
        // alternate name equal to the description drops out.
        names.insert (0, JucePlugin_Desc);
        names.removeDuplicates (false);

        for (const auto& name : names)
            effect.addName (name.toRawUTF8());

        effect.addCategory (pluginCategory());
        effect.setUsesOwnEditor (processor->hasEditor());

        if (processor->acceptsMidi())
            effect.addMidiNode (JucePlugin_Name);
        if (processor->producesMidi())
            effect.addMidiNode (JucePlugin_Name " Out");

        // JUCE keeps a parameter's category group in the upper 16 bits, and group 2 holds the
        // meters: inputMeter is 2 << 16, which shifts down to 2, while a gain category gives 1.
        // The name is a temporary string, so addMeter must copy it if it wants to keep it.
        for (auto* parameter : processor->getParameters())
            if (parameter->isMetaParameter() == false
                && ((static_cast<unsigned> (parameter->getCategory()) & 0xffff0000u) >> 16) == 2)
                effect.addMeter (parameter->getName (64).toRawUTF8());

        // The processor names no bypass of its own, so the host gets the wrapper's master bypass.
        if (processor->getBypassParameter() == nullptr)
            effect.setMasterBypass ("MasterBypassID", "Master Bypass");

        // With nine formats this tries 81 input and output pairs, mixed ones such as mono to
        // stereo included.
        for (const auto& in : formats)
        {
            for (const auto& out : formats)
            {
                juce::AudioProcessor::BusesLayout layout;
                layout.inputBuses.add (in.set);
                layout.outputBuses.add (out.set);

                // The layout has exactly one input and one output bus. JUCE rejects a layout whose
                // bus counts differ from the processor's before it asks the processor itself.
                if (! processor->checkBusesLayoutSupported (layout))
                    continue;

                auto& component = effect.newComponentDescriptor();
                component.addProperty (Property::manufacturerId, static_cast<std::int32_t> (JucePlugin_AAXManufacturerCode));
                component.addProperty (Property::productId, static_cast<std::int32_t> (JucePlugin_AAXProductId));
                // The build setting says "disable" and the property says "can", hence the swapped
                // 0 and 1; multiMonoSupport below works the same way.
                component.addProperty (Property::canBypass, JucePlugin_AAXDisableBypass ? 0 : 1);
                component.addProperty (Property::inputStemFormat, static_cast<std::int32_t> (in.stem));
                component.addProperty (Property::outputStemFormat, static_cast<std::int32_t> (out.stem));
                // Each of the two IDs costs another temporary processor, so a supported pair
                // creates two besides the one held here.
                component.addProperty (Property::nativeTypeId, typeIdFor (in.stem, out.stem, false));
                component.addProperty (Property::audioSuiteTypeId, typeIdFor (in.stem, out.stem, true));
                component.addProperty (Property::multiMonoSupport, JucePlugin_AAXDisableMultiMono ? 0 : 1);
                component.addProperty (Property::observesTransportState, 1);
                component.addProperty (Property::supportsSideChainInput, 0);
                effect.addComponent (component);
            }
        }

        // The identifier setting is bare tokens and needs quoting, whereas the description, name
        // and manufacturer are already string literals. The effect is handed over here, after its
        // components are complete.
        collection.addEffect (JUCE_STRINGIFY (JucePlugin_AAXIdentifier), effect);
        collection.setManufacturerName (JucePlugin_Manufacturer);
        collection.addPackageName (JucePlugin_Desc);
        collection.addPackageName (JucePlugin_Name);
        collection.setPackageVersion (static_cast<std::uint32_t> (JucePlugin_VersionCode));
        return true;
    }
}
