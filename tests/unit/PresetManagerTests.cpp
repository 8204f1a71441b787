/*
 * Checks the preset store through a real processor: preset files are written by hand, the store is
 * asked to list, load, save or delete, and then parameter values, state properties, the current
 * name and the files on disk are compared. The fixture gives each case its own temporary folder,
 * and the store works on the processor's parameter tree, so a load shows up in both. The
 * free-standing tests at the end use the machine's default folders, which is why they look at the
 * environment first and skip when it does not suit them.
 */
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{
    /** A preset file with Mix = mix and the other ten parameters as a fresh instance has them. */
    juce::String presetText (float mix, const juce::String& rootTag = "op", const juce::String& extraRootAttributes = {})
    {
        // The prologue, blank line and CRLF line ends match what savePreset writes, which the save
        // test checks, so hand-made files have the layout of saved ones.
        juce::String text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<" + rootTag + " SelectedIR=\"7\" "
                           + extraRootAttributes + ">\r\n");

        // The full set is listed because a parameter absent from a file keeps its current value on
        // load. With one left out, the result of a load would depend on what the test did before.
        const std::pair<const char*, float> values[] = {
            { "Bypass", 0.0f }, { "Input Gain", 0.0f }, { "Output Gain", 0.0f }, { "Decay", 1.0f },
            { "Mix", mix }, { "Pre Delay", 0.0f }, { "Lowpass", 20000.0f }, { "Highpass", 20.0f },
            { "Modulate", 1.0f }, { "HiFi", 0.0f }, { "Drive", 1.0f },
        };

        // The numbers go through juce::String, and a test that cuts or replaces one of these lines
        // must format its search text the same way or it will not match.
        for (const auto& [id, value] : values)
            text << "  <PARAM id=\"" << id << "\" value=\"" << juce::String (value) << "\"/>\r\n";

        // Closing with the same tag keeps the XML well formed for another root, so such a file can
        // only be refused for its root tag.
        return text + "</" + rootTag + ">\r\n";
    }

    // Members are built in this order and destroyed in reverse: the store is handed the
    // processor's parameters and the root path, so both must exist before it and the processor
    // must outlive it.
    struct PresetStore : ::testing::Test
    {
        // A unique name: ctest runs these cases in parallel processes, which would otherwise
        // pick the same free name before either had created it.
        juce::File sandbox = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                 .getChildFile ("quillon-presets-" + juce::Uuid().toString());
        // One level below the sandbox, so that a test can put files beside the root and notice a
        // store that climbs out of it.
        juce::File root = sandbox.getChildFile ("Quillon");
        std::unique_ptr<AudioPluginAudioProcessor> processor = std::make_unique<AudioPluginAudioProcessor>();
        std::unique_ptr<PresetManager> store = std::make_unique<PresetManager> (processor->parameters, root);

        // These two only name the folders. The user folder exists because the store's constructor
        // makes it, the factory folder only once a test writes into it.
        juce::File factory() const { return root.getChildFile ("Factory Presets"); }
        juce::File user() const { return root.getChildFile ("User Presets"); }

        // Runs before the members are destroyed, so the store and processor still exist while
        // their files disappear.
        void TearDown() override { sandbox.deleteRecursively(); }

        static void write (const juce::File& file, const juce::String& content)
        {
            // replaceWithText does not make missing folders. Creating the parent here lets tests
            // write into subfolders, or into folders they have just deleted.
            file.getParentDirectory().createDirectory();
            // A failed ASSERT returns from this helper only. The failure is recorded, but the
            // calling test carries on.
            ASSERT_TRUE (file.replaceWithText (content));
        }

        // Gives the value in the parameter's own units, such as 20000 for Lowpass, not the host's
        // 0 to 1. The id must be a real one, since the pointer is followed unchecked.
        float value (const char* id) const { return processor->parameters.getRawParameterValue (id)->load(); }

        void setValue (const char* id, float newValue)
        {
            auto* parameter = processor->parameters.getParameter (id);
            // The host-facing setter takes 0 to 1, so a value in the parameter's units is
            // converted first; passing 20 for Drive directly would be out of range.
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (newValue));
        }

        /** Every file and folder in the sandbox, with the files' contents. */
        juce::StringArray everything() const
        {
            juce::StringArray result;
            // Each entry is the path, a bar and the contents, with nothing after the bar for a
            // folder. Two equal snapshots therefore mean that nothing was created, removed,
            // renamed or rewritten in between.
            for (const auto& f : sandbox.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
                result.add (f.getFullPathName() + "|" + (f.existsAsFile() ? f.loadFileAsString() : juce::String()));
            // The directory search promises no order, so the list is sorted to make two snapshots
            // comparable.
            result.sort (false);
            return result;
        }
    };
}

TEST_F (PresetStore, ConstructionCreatesOnlyTheUserFolder)
{
    EXPECT_TRUE (user().isDirectory());
    EXPECT_FALSE (factory().exists());
    EXPECT_EQ (store->getCurrentPreset(), "");

    // A manager built over a tree that already has the presetName property starts with that name,
    // as when the state was restored before the manager was made. The fixture's own store began
    // with no such property and so reports an empty name.
    processor->parameters.state.setProperty ("presetName", "From Host", nullptr);
    EXPECT_EQ (PresetManager (processor->parameters, root).getCurrentPreset(), "From Host");
}

TEST_F (PresetStore, ListingsAreNaturallySortedPresetFilesOnly)
{
    // Both folders get the same contents, so one expected list holds both listing methods to the
    // same rules.
    for (const auto& folder : { factory(), user() })
    {
        // Natural order puts 2 before 10, where plain text order would put "10" first, and the
        // small p of "preset 2" must not move it. Of the last two names, one has another extension
        // and the other leaves only "." once its extension is removed.
        for (const char* name : { "Preset 10.preset", "preset 2.preset", "Preset 1.preset", "Notes.txt", "..preset" })
            write (folder.getChildFile (name), presetText (0.5f));
        // Has the right extension but is a folder, so a listing that matched names alone would
        // include it.
        folder.getChildFile ("Folder.preset").createDirectory();
    }
    // Presets in subfolders stay out of the listing, although loadPreset does find them by name.
    write (factory().getChildFile ("Sub").getChildFile ("Hidden Gem.preset"), presetText (0.5f));

    const juce::StringArray expected { "Preset 1", "preset 2", "Preset 10" };
    EXPECT_EQ (store->getFactoryPresets(), expected);
    EXPECT_EQ (store->getUserPresets(), expected);

    // The listings read the disk on each call: files written after construction appeared above,
    // and with the folders gone the result is an empty list, not an error.
    root.deleteRecursively();
    EXPECT_TRUE (store->getFactoryPresets().isEmpty());
    EXPECT_TRUE (store->getUserPresets().isEmpty());
}

TEST_F (PresetStore, IsFactoryPresetLooksAtEveryFileDirectlyInTheFactoryFolder)
{
    write (factory().getChildFile ("Notes.txt"), "not a preset");
    write (factory().getChildFile ("Sub").getChildFile ("Deep.preset"), presetText (0.5f));
    write (user().getChildFile ("Mine.preset"), presetText (0.5f));

    // The check compares names without their extension, so Notes.txt occupies the name "Notes"
    // even though it is not listed as a preset. Case counts, and subfolders and the user folder do
    // not.
    EXPECT_TRUE (store->isFactoryPreset ("Notes"));
    EXPECT_FALSE (store->getFactoryPresets().contains ("Notes"));
    EXPECT_FALSE (store->isFactoryPreset ("notes"));
    EXPECT_FALSE (store->isFactoryPreset ("Deep"));
    EXPECT_FALSE (store->isFactoryPreset ("Mine"));
    // A name can be loadable from a factory subfolder without isFactoryPreset being true for it.
    EXPECT_TRUE (store->loadPreset ("Deep"));
}

TEST_F (PresetStore, LookupOrderIsFactorySubfoldersThenUserThenFactory)
{
    struct Case { const char* what; bool inSubfolder, inUser, inFactory; float expectedMix; };
    // Each folder's file has its own Mix, 0.1 for factory, 0.2 for user and 0.3 for a subfolder,
    // so the loaded value tells which file was taken. In the third row all three exist and 0.3
    // must win.
    const Case cases[] = {
        { "factory only",          false, false, true, 0.1f },
        { "user over factory",     false, true,  true, 0.2f },
        { "subfolder over user",   true,  true,  true, 0.3f },
        { "subfolder alone",       true,  false, false, 0.3f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Both folders are emptied for each case, otherwise a Twin left by the previous row would
        // take part in the lookup. write() makes the folders again as needed.
        factory().deleteRecursively();
        user().deleteRecursively();

        if (c.inFactory)   write (factory().getChildFile ("Twin.preset"), presetText (0.1f));
        if (c.inUser)      write (user().getChildFile ("Twin.preset"), presetText (0.2f));
        if (c.inSubfolder) write (factory().getChildFile ("Bundle").getChildFile ("Twin.preset"), presetText (0.3f));

        EXPECT_TRUE (store->loadPreset ("Twin"));
        EXPECT_NEAR (value ("Mix"), c.expectedMix, 1e-6f);
    }
}

TEST_F (PresetStore, LoadTakesTheFileNameAndTheFileValues)
{
    auto text = presetText (0.75f, "op", "presetName=\"Something Else\" colour=\"red\"");   // unknown: dropped
    text = text.replace ("  <PARAM id=\"Drive\" value=\"" + juce::String (1.0f) + "\"/>\r\n", "")         // missing: keeps its value
               .replace ("<PARAM id=\"Pre Delay\" value=\"" + juce::String (0.0f) + "\"/>", "<PARAM id=\"Pre Delay\"/>") // no value: default
               .replace ("</op>", "<SHIMMER id=\"Mix\" value=\"0.1\"/></op>");                                   // unknown: dropped
    // String::replace leaves the text as it was when nothing matches, so these two checks make
    // sure the edits above really happened before anything is concluded from them.
    ASSERT_FALSE (text.contains ("\"Drive\""));
    ASSERT_TRUE (text.contains ("<PARAM id=\"Pre Delay\"/>"));
    write (user().getChildFile ("Spring Thing.preset"), text);

    // Both are moved off their defaults so that the two rules can be told apart: Drive has no line
    // in the file and must stay at 20, while Pre Delay has a line without a value and must fall
    // from 30 to 0.
    setValue ("Drive", 20.0f);
    setValue ("Pre Delay", 30.0f);
    ASSERT_TRUE (store->loadPreset ("Spring Thing"));

    // The current name comes from the file's name, while the state's presetName property, checked
    // below, keeps what the file says. The two may differ after a load.
    EXPECT_EQ (store->getCurrentPreset(), "Spring Thing");
    EXPECT_NEAR (value ("Mix"), 0.75f, 1e-6f);
    EXPECT_NEAR (value ("Drive"), 20.0f, 1e-4f);
    EXPECT_EQ (value ("Pre Delay"), 0.0f);
    EXPECT_EQ (static_cast<int> (processor->parameters.state.getProperty ("SelectedIR")), 7);
    EXPECT_EQ (processor->parameters.state.getProperty ("presetName").toString(), "Something Else");
    EXPECT_FALSE (processor->parameters.state.hasProperty ("colour"));
    EXPECT_FALSE (processor->parameters.state.getChildWithName ("SHIMMER").isValid());
}

TEST_F (PresetStore, UnreadableFilesAndMissingNamesChangeNothing)
{
    struct Case { const char* what; juce::String content; };
    // Each content fails at a different point. The 120 characters of the cut one end inside the
    // second PARAM element, and the one with another root is valid XML with valid parameters,
    // wrong only in its tag.
    const Case cases[] = {
        { "empty file",        "" },
        { "not XML",           "Mix = 0.9" },
        { "cut short",         presetText (0.9f).substring (0, 120) },
        { "another root",      presetText (0.9f, "state") },
        { "entity bomb",       "<?xml version=\"1.0\"?><!DOCTYPE op [<!ENTITY a \"&a;&a;\">]><op x=\"&a;\"/>" },
    };

    // The files carry Mix 0.9, so starting from 0.4 makes even a partly applied file visible.
    setValue ("Mix", 0.4f);
    store->setCurrentPreset ("Before");
    const auto stateBefore = processor->parameters.copyState();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        write (user().getChildFile ("Broken.preset"), c.content);
        EXPECT_FALSE (store->loadPreset ("Broken"));
        EXPECT_EQ (store->getCurrentPreset(), "Before");
        // copyState first brings the tree up to date with the parameters, so this compares the
        // live values as well as the properties.
        EXPECT_TRUE (processor->parameters.copyState().isEquivalentTo (stateBefore));
    }

    // INITIALIZE gets no special treatment here: without a file of that name it fails like any
    // other missing preset and the current name stays.
    for (const char* missing : { "Nowhere", "INITIALIZE" })
    {
        EXPECT_FALSE (store->loadPreset (missing));
        EXPECT_EQ (store->getCurrentPreset(), "Before");
    }
}

TEST_F (PresetStore, SaveWritesTheStateAndOverwrites)
{
    processor->parameters.state.setProperty ("SelectedIR", 12, nullptr);
    setValue ("Mix", 0.6f);
    ASSERT_TRUE (store->savePreset ("Warm"));
    EXPECT_EQ (store->getCurrentPreset(), "Warm");

    const auto file = user().getChildFile ("Warm.preset");
    const auto written = file.loadFileAsString();
    // The file must equal the state's XML character for character, so a change to the writer's
    // layout fails here even if the result would still load.
    EXPECT_EQ (written, processor->parameters.copyState().createXml()->toString()); // JUCE's default layout
    EXPECT_TRUE (written.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<op "));

    // The second save stores 0.2 over 0.6, and 0.9 is then set so that the load has something to
    // undo. Reading 0.6 would mean the old file survived, 0.9 that the load did nothing.
    setValue ("Mix", 0.2f);
    ASSERT_TRUE (store->savePreset ("Warm"));
    setValue ("Mix", 0.9f);
    ASSERT_TRUE (store->loadPreset ("Warm"));
    EXPECT_NEAR (value ("Mix"), 0.2f, 1e-6f);
    EXPECT_EQ (user().findChildFiles (juce::File::findFiles, false, "*").size(), 1); // no temporary left
}

TEST_F (PresetStore, AFailedSaveSaysWhyAndKeepsTheName)
{
    store->setCurrentPreset ("Before");
    user().deleteRecursively();
    // A plain file now has the user folder's name, so no folder can be made there and the save
    // must fail before it writes a preset.
    write (user(), "a file where the folder should be");
    // The result carries a message as well as success or failure; elsewhere the tests use it as a
    // plain truth value. The current name may change only after a successful save.
    const auto result = store->savePreset ("Lost");
    EXPECT_TRUE (result.failed());
    EXPECT_EQ (result.getErrorMessage(), "The user preset folder cannot be made");
    EXPECT_EQ (store->getCurrentPreset(), "Before");
}

TEST_F (PresetStore, DeleteRemovesOnlyTheUserFileAndClearsTheName)
{
    // A user file under a factory name, as saves made it before such names were refused.
    write (factory().getChildFile ("Warm.preset"), presetText (0.1f));
    write (user().getChildFile ("Warm.preset"), presetText (0.2f));
    store->setCurrentPreset ("Warm");

    // Only the user folder is touched. The factory file of the same name survives, so the name can
    // still be loaded afterwards and then gives the factory version.
    EXPECT_TRUE (store->deletePreset ("Warm"));
    EXPECT_EQ (store->getCurrentPreset(), "");
    EXPECT_FALSE (user().getChildFile ("Warm.preset").exists());
    EXPECT_TRUE (factory().getChildFile ("Warm.preset").exists());

    store->setCurrentPreset ("Ghost");
    EXPECT_TRUE (store->deletePreset ("Ghost")); // nothing to delete is no error
    EXPECT_EQ (store->getCurrentPreset(), "");
}

TEST_F (PresetStore, HostileNamesNeverReachTheFileSystem)
{
    // Files where a careless store would end up for some of the names below.
    write (root.getChildFile ("x.preset"), presetText (0.9f));
    // Joined to the user folder, "../x" leads to the root and "../../outside" to the sandbox, and
    // these files wait there. A store that simply joined paths would load them and return true.
    write (sandbox.getChildFile ("outside.preset"), presetText (0.9f));
    write (user().getChildFile ("a").getChildFile ("b.preset"), presetText (0.9f));
    write (sandbox.getChildFile ("abs.preset"), presetText (0.9f));

    setValue ("Mix", 0.4f);
    store->setCurrentPreset ("Keep");
    const auto stateBefore = processor->parameters.copyState();
    const auto filesBefore = everything();

    // The absolute path matters because juce::File::getChildFile returns an absolute argument as
    // it is, ignoring the folder it was called on. Backslashes and the drive prefix have a meaning
    // on Windows only, but they are refused on every platform.
    const juce::String names[] = { "../x", "../../outside", "a/b", sandbox.getChildFile ("abs").getFullPathName(), ".", "..", "",
                                   "a\\b", "..\\x", "C:x", juce::String ("a") + juce::String::charToString ('\n') };

    for (const auto& name : names)
    {
        // Quoted so that the empty name and the one ending in a line feed can be recognised in a
        // failure message.
        SCOPED_TRACE (name.quoted().toStdString());
        EXPECT_FALSE (store->loadPreset (name));
        EXPECT_FALSE (store->savePreset (name));
        EXPECT_FALSE (store->deletePreset (name));
        EXPECT_EQ (store->getCurrentPreset(), "Keep");
        EXPECT_TRUE (processor->parameters.copyState().isEquivalentTo (stateBefore));
        // Compared after every name, so a file that was made, changed or deleted is blamed on the
        // name that caused it.
        EXPECT_EQ (everything(), filesBefore);
    }
}

TEST (PresetRoot, IsTheMakersFolderUnderTheUsersDataFolder)
{
    const auto root = PresetManager::defaultPresetRoot();
    EXPECT_EQ (root.getFileName(), "Quillon");
    EXPECT_EQ (root.getParentDirectory().getFileName(), "Ondrel Audio");

   #if JUCE_LINUX
    // An unset, empty or relative XDG_DATA_HOME counts as not given, and the default under the
    // home folder applies. juce::File expands the leading tilde.
    const auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    const auto expected = juce::File::isAbsolutePath (dataHome)
                              ? juce::File (dataHome)
                              : juce::File ("~/.local/share");
    EXPECT_EQ (root.getParentDirectory().getParentDirectory(), expected);
   #endif
}

#if JUCE_LINUX
// Linux only: elsewhere the factory folder is in the all-users documents folder.
TEST (FactoryFolder, SearchPathFollowsTheXdgDataDirectoryRules)
{
    // Home and both variables are passed in as arguments, so the rules can be tested without
    // changing the process environment.
    const juce::File home ("/home/someone");
    const auto folder = [] (const char* base) { return juce::File (base).getChildFile ("Ondrel Audio/Quillon/Factory Presets"); };

    struct Case { const char* dataHome; const char* dataDirs; std::vector<const char*> bases; };
    // With no values the two standard system folders follow the home one. Every result starts with
    // the data home, and the slash at the end of "/opt/b/" makes no difference. "~/x" counts as
    // relative although juce::File would expand it. In the last row "/usr/share" already stands
    // first as the data home and the second "/usr/local/share" is a repeat, so two folders remain.
    const Case cases[] = {
        { "", "", { "/home/someone/.local/share", "/usr/local/share", "/usr/share" } },
        { "/data", "/opt/a:/opt/b/", { "/data", "/opt/a", "/opt/b" } },
        // Relative and empty entries are ignored; a relative data home means the default one.
        { "relative/home", "rel:/opt/a::~/x", { "/home/someone/.local/share", "/opt/a" } },
        { "/usr/share", "/usr/local/share:/usr/share:/usr/local/share", { "/usr/share", "/usr/local/share" } },
    };

    for (const auto& c : cases)
    {
        juce::Array<juce::File> expected;
        for (auto* base : c.bases)
            expected.add (folder (base));
        EXPECT_EQ (PresetManager::factoryFolderSearchPath (c.dataHome, c.dataDirs, home), expected)
            << "XDG_DATA_HOME=" << c.dataHome << " XDG_DATA_DIRS=" << c.dataDirs;
    }
}

// The installed package's presets under /usr/share: the first folder of the search path that
// exists is the factory folder, while user presets stay under XDG_DATA_HOME. Only XDG_DATA_DIRS
// is changed here: the user folder's root is computed once per process, and the whole suite may
// run in one process.
TEST (FactoryFolder, IsTheFirstThatExistsUserPresetsStayInTheDataHome)
{
    const auto perUser = PresetManager::defaultPresetRoot().getChildFile ("Factory Presets");
    // The per-user folder would hide the ones made below. The skip also protects its contents,
    // because the cleanup further down deletes that folder with everything in it.
    if (perUser.exists())
        GTEST_SKIP() << perUser.getFullPathName() << " exists here, and it comes first";

    const auto sandbox = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile ("quillon-xdg-" + juce::Uuid().toString());
    const auto local = sandbox.getChildFile ("local"), system = sandbox.getChildFile ("system");
    const auto factoryUnder = [] (const juce::File& base) { return base.getChildFile ("Ondrel Audio/Quillon/Factory Presets"); };

    // Puts the variable and the folders back on every way out, including a failed ASSERT, which
    // returns early. It must be made only after the skip above, since its destructor deletes the
    // per-user folder.
    struct Restore
    {
        juce::File sandbox, perUser;
        const char* old = std::getenv ("XDG_DATA_DIRS");
        // setenv may invalidate the pointer from getenv, so the text is copied here. Afterwards
        // the pointer is only compared with null, to tell an unset variable from an empty one.
        std::string value { old != nullptr ? old : "" };

        ~Restore()
        {
            if (old != nullptr)
                setenv ("XDG_DATA_DIRS", value.c_str(), 1);
            else
                unsetenv ("XDG_DATA_DIRS");
            perUser.deleteRecursively();
            sandbox.deleteRecursively();
        }
    } restore { sandbox, perUser };
    // The order matters: "local" is listed first and must win over "system" once both contain a
    // factory folder.
    setenv ("XDG_DATA_DIRS", (local.getFullPathName() + ":" + system.getFullPathName()).toRawUTF8(), 1);

    EXPECT_EQ (PresetManager::defaultFactoryFolder(), perUser) << "nothing installed: the per-user place";

    // The folder is looked up anew on each call: with only "system" it is that one, and as soon as
    // "local" has a folder, even an empty one, it is "local". That one is then removed so that the
    // store below reads the preset under "system".
    ASSERT_TRUE (factoryUnder (system).createDirectory());
    ASSERT_TRUE (factoryUnder (system).getChildFile ("Dark Room.preset").replaceWithText (presetText (0.25f)));
    EXPECT_EQ (PresetManager::defaultFactoryFolder(), factoryUnder (system));
    ASSERT_TRUE (factoryUnder (local).createDirectory());
    EXPECT_EQ (PresetManager::defaultFactoryFolder(), factoryUnder (local));
    ASSERT_TRUE (factoryUnder (local).deleteRecursively());

    {
        auto processor = std::make_unique<AudioPluginAudioProcessor>();
        // Without a root argument the store uses the default folders: presets come from the system
        // folder just made, while the user folder stays under the per-user root.
        PresetManager store (processor->parameters);
        EXPECT_EQ (store.getFactoryPresets(), juce::StringArray ("Dark Room"));
        EXPECT_TRUE (store.loadPreset ("Dark Room"));
        EXPECT_NEAR (processor->parameters.getRawParameterValue ("Mix")->load(), 0.25f, 1.0e-6f);
        EXPECT_EQ (store.getUserFolder(), PresetManager::defaultPresetRoot().getChildFile ("User Presets"));
    }

    ASSERT_TRUE (perUser.createDirectory());
    EXPECT_EQ (PresetManager::defaultFactoryFolder(), perUser) << "the per-user place comes first";
}
#endif

#include "presets/SettingsFile.h"

// Run by the setup program's test (tests/windows/setup-program.sh) after a silent install, with
// QUILLON_INSTALLED_PRESETS_SOURCE naming the presets the setup program was made from: a fresh
// instance's preset store lists exactly those and loads the ones in subfolders; then a user
// preset and the settings file are left behind for the uninstaller to keep.
TEST (InstalledPresets, TheStoreListsWhatWasInstalledAndTheUserKeepsTheirs)
{
    // Without the variable this path is empty and is not a directory, so an ordinary run of the
    // suite skips the test before it writes anything.
    const juce::File source (juce::SystemStats::getEnvironmentVariable ("QUILLON_INSTALLED_PRESETS_SOURCE", {}));
    if (! source.isDirectory())
        GTEST_SKIP() << "only after an installation";

    juce::StringArray expected;
    for (const auto& f : source.findChildFiles (juce::File::findFiles, false, "*.preset"))
        expected.add (f.getFileNameWithoutExtension());
    // Both lists get the same plain sort, because the store's natural order would put "Preset 2"
    // before "Preset 10" and this one does not.
    expected.sort (true);
    // An empty source would make the comparison succeed without having checked anything.
    ASSERT_FALSE (expected.isEmpty());

    auto processor = std::make_unique<AudioPluginAudioProcessor>();
    auto& store = processor->presetManager;
    auto listed = store.getFactoryPresets();
    listed.sort (true);
    EXPECT_EQ (listed, expected);
    // This search goes into subfolders while the one for the listing did not, which mirrors the
    // store: presets there are not listed but load by name.
    for (const auto& f : source.findChildFiles (juce::File::findFiles, true, "*.preset"))
        EXPECT_TRUE (store.loadPreset (f.getFileNameWithoutExtension())) << f.getFullPathName();

    ASSERT_TRUE (store.savePreset ("Kept Through Uninstall"));
    juce::PropertiesFile settings (SettingsFile::options());
    settings.setValue (SettingsFile::widthKey, 1400);
    ASSERT_TRUE (settings.saveIfNeeded());
}

#if JUCE_WINDOWS

// Presets for every user of the machine in Public Documents, the editor's width per user in the
// roaming AppData folder. Writing there is left to a throwaway Wine prefix (tests/windows/wine-run.sh).
TEST (WindowsFolders, PresetsInPublicDocumentsSettingsInRoamingAppData)
{
    const juce::File publicDocuments (juce::SystemStats::getEnvironmentVariable ("PUBLIC", {}) + "\\Documents");
    const juce::File roaming (juce::SystemStats::getEnvironmentVariable ("APPDATA", {}));
    ASSERT_TRUE (publicDocuments.isDirectory());
    ASSERT_TRUE (roaming.isDirectory());

    const auto root = publicDocuments.getChildFile ("Ondrel Audio").getChildFile ("Quillon");
    const auto settings = roaming.getChildFile ("Ondrel Audio").getChildFile ("Quillon").getChildFile ("Quillon.settings");
    EXPECT_EQ (PresetManager::defaultPresetRoot(), root);
    EXPECT_EQ (SettingsFile::location(), settings);

    // Up to here paths are only compared. What follows writes a preset and the settings file,
    // hence the explicit permission.
    if (juce::SystemStats::getEnvironmentVariable ("QUILLON_THROWAWAY_WINEPREFIX", {}) != "1")
        GTEST_SKIP() << "not writing into this machine's own folders";

    const auto processor = std::make_unique<AudioPluginAudioProcessor>();
    ASSERT_TRUE (processor->presetManager.savePreset ("Windows Path Check"));
    EXPECT_TRUE (root.getChildFile ("User Presets").getChildFile ("Windows Path Check.preset").existsAsFile());
    EXPECT_TRUE (processor->presetManager.deletePreset ("Windows Path Check"));

    {
        // The scope closes this object before the file is read through a second one, so the value
        // must really come from the disk.
        juce::PropertiesFile file (SettingsFile::options());
        file.setValue (SettingsFile::widthKey, 1234.0);
        ASSERT_TRUE (file.saveIfNeeded());
    }
    ASSERT_TRUE (settings.existsAsFile());
    EXPECT_EQ (juce::PropertiesFile (SettingsFile::options()).getIntValue (SettingsFile::widthKey), 1234);
    // Later programs in the same prefix open their editors at the default width again.
    EXPECT_TRUE (settings.deleteFile());
}
#endif
