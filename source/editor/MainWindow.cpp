/*
 * Builds the plug-in's panel and keeps it in step with the processor's parameter state.
 * Attachments tie knobs and switches to parameters; the two lists use handlers instead, which pass
 * a choice on to the preset manager or the processor. In the other direction, a replaced state
 * tree, or a design child added to or removed from it, arrives through the tree listener, which
 * marks and selects list entries again. The response list, its names and its data share one index,
 * so the list must be filled before anything is marked or selected.
 */
#include "MainWindow.h"

#include "DesignArt.h"
#include "FocusRing.h"
#include "presets/DesignState.h"
#include "processor/PluginProcessor.h"

#include <BinaryData.h>

#ifndef JucePlugin_VersionString
 #define JucePlugin_VersionString "1.0.0"
#endif

namespace
{
// Holds the index of the chosen response within the list, not its name, so the order of the
// responses is part of what a saved state means.
const juce::Identifier selectedResponseProperty { "SelectedIR" };
// Beside the response list, between its arrows and HiFi, as tall as the list's face.
const juce::Rectangle<int> designButtonBounds { 1364, 431, 92, 65 };

juce::Image picture (const char* data, int size)
{
    return EditorAssets::image (data, size);
}

// getParameter returns null for an unknown ID and the result is dereferenced at once, so the ID
// must belong to a parameter the processor has registered.
juce::RangedAudioParameter& parameter (AudioPluginAudioProcessor& p, const char* id)
{
    return *p.parameters.getParameter (id);
}

/** Tab order as JUCE's, but no control by default: a press on the background, a meter or a
    lamp, or the host activating the window, must not hand the keyboard focus to a control,
    where Space would then press it instead of reaching the host. */
struct NoDefaultControl : juce::KeyboardFocusTraverser
{
    juce::Component* getDefaultComponent (juce::Component*) override { return nullptr; }
};

// Without a text box, a knob shows its value only in the popup bubble that the constructor
// enables.
void setUpKnob (juce::Slider& knob)
{
    knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
}
}

// Members are initialised in the order the class declares them, whatever the order written here.
// The meters and lamps keep pointers to the processor's levels, so the processor must outlive this
// window.
MainWindow::MainWindow (AudioPluginAudioProcessor& p)
    : processor (p),
      background (picture (BinaryData::background_png, BinaryData::background_pngSize)),
      gainKnobStyle (picture (BinaryData::input_output_slider_png, BinaryData::input_output_slider_pngSize)),
      mainKnobStyle (picture (BinaryData::main_slider_png, BinaryData::main_slider_pngSize)),
      smallKnobStyle1 (picture (BinaryData::small_slider1_png, BinaryData::small_slider1_pngSize)),
      smallKnobStyle2 (picture (BinaryData::small_slider2_png, BinaryData::small_slider2_pngSize)),
      smallKnobStyle3 (picture (BinaryData::small_slider3_png, BinaryData::small_slider3_pngSize)),
      smallKnobStyle4 (picture (BinaryData::small_slider4_png, BinaryData::small_slider4_pngSize)),
      presetListStyle (picture (BinaryData::preset_dropdown_png, BinaryData::preset_dropdown_pngSize)),
      bypassButton (picture (BinaryData::bypass_button_png, BinaryData::bypass_button_pngSize), true),
      modulationButton (picture (BinaryData::modulation_button_png, BinaryData::modulation_button_pngSize), true),
      versionLabel ("Version Number", juce::String ("v") + JucePlugin_VersionString),
      inputGainKnob (parameter (p, ParameterIDs::inputGain)),
      outputGainKnob (parameter (p, ParameterIDs::outputGain)),
      inputMeter (&p.inputLevelLeft, &p.inputLevelRight),
      outputMeter (&p.outputLevelLeft, &p.outputLevelRight),
      inputClip (&p.inputLevelLeft, &p.inputLevelRight),
      outputClip (&p.outputLevelLeft, &p.outputLevelRight),
      mixKnob (parameter (p, ParameterIDs::mix)),
      decayKnob (parameter (p, ParameterIDs::decay)),
      preDelayKnob (parameter (p, ParameterIDs::preDelay)),
      driveKnob (parameter (p, ParameterIDs::drive)),
      highpassKnob (parameter (p, ParameterIDs::highpass)),
      lowpassKnob (parameter (p, ParameterIDs::lowpass)),
      hifiSwitch (picture (BinaryData::switch_png, BinaryData::switch_pngSize), true),
      presetManager (&p.presetManager),
      bypassAttachment (p.parameters, ParameterIDs::bypass, bypassButton),
      modulateAttachment (p.parameters, ParameterIDs::modulate, modulationButton),
      hifiAttachment (p.parameters, ParameterIDs::hifi, hifiSwitch),
      inputGainAttachment (p.parameters, ParameterIDs::inputGain, inputGainKnob),
      outputGainAttachment (p.parameters, ParameterIDs::outputGain, outputGainKnob),
      mixAttachment (p.parameters, ParameterIDs::mix, mixKnob),
      decayAttachment (p.parameters, ParameterIDs::decay, decayKnob),
      preDelayAttachment (p.parameters, ParameterIDs::preDelay, preDelayKnob),
      driveAttachment (p.parameters, ParameterIDs::drive, driveKnob),
      lowpassAttachment (p.parameters, ParameterIDs::lowpass, lowpassKnob),
      highpassAttachment (p.parameters, ParameterIDs::highpass, highpassKnob)
{
    for (auto* knob : { &inputGainKnob, &outputGainKnob, &mixKnob, &decayKnob, &preDelayKnob, &driveKnob,
                        &highpassKnob, &lowpassKnob })
        setUpKnob (*knob);

    // Children in z-order: later ones lie on top.
    addAndMakeVisible (bypassButton);
    addAndMakeVisible (deletePresetButton);
    addAndMakeVisible (modulationButton);
    addAndMakeVisible (savePresetButton);
    // Starts hidden; versionToggle's click handler shows and hides it.
    addChildComponent (versionLabel);
    addAndMakeVisible (versionToggle);
    // The button flips its own state before onClick runs, so the handler reads the new state and
    // copies it to the label's visibility.
    versionToggle.setClickingTogglesState (true);
    addAndMakeVisible (previousPresetButton);
    addAndMakeVisible (nextPresetButton);
    addAndMakeVisible (inputGainKnob);
    addAndMakeVisible (outputGainKnob);
    addAndMakeVisible (inputMeter);
    addAndMakeVisible (outputMeter);
    addAndMakeVisible (presetList);
    addAndMakeVisible (responseList);
    addAndMakeVisible (inputClip);
    addAndMakeVisible (outputClip);
    addAndMakeVisible (mixKnob);
    addAndMakeVisible (decayKnob);
    addAndMakeVisible (preDelayKnob);
    addAndMakeVisible (driveKnob);
    addAndMakeVisible (highpassKnob);
    addAndMakeVisible (lowpassKnob);
    addAndMakeVisible (hifiSwitch);
    // Both response arrows lie inside the list's bounds (x 1304 to 1333, while the list spans 697
    // to 1350), so they have to be added after the list to be seen and to receive their clicks.
    addAndMakeVisible (previousResponseButton);
    addAndMakeVisible (nextResponseButton);
    addAndMakeVisible (designButton);

    versionLabel.setFont (mainKnobStyle.getFont());

    // The listener is attached to the processor's own state object, so it stays in place when that
    // object is pointed at another tree, which is what valueTreeRedirected reports.
    processor.parameters.state.addListener (this);

    for (auto* box : { &presetList, &responseList })
    {
        box->setColour (juce::ComboBox::textColourId, juce::Colour (0xff000000));
        box->setJustificationType (juce::Justification::centred);
    }
    // JUCE draws the nothing-selected text in the style's colour, not the box's.
    presetListStyle.setColour (juce::ComboBox::textColourId, juce::Colour (0xff000000));
    presetList.setTextWhenNoChoicesAvailable ("NO PRESET FOUND");
    presetList.setTextWhenNothingSelected ("NO PRESET SELECTED");

    // Added last and sized to the whole window in resized(), so an open dialog covers every
    // control beneath it. All three start hidden.
    addChildComponent (saveWindow);
    addChildComponent (deleteWindow);
    addChildComponent (designPanel);

    // setLookAndFeel takes no ownership: the styles are members of this window, and the destructor
    // detaches them again.
    inputGainKnob.setLookAndFeel (&gainKnobStyle);
    outputGainKnob.setLookAndFeel (&gainKnobStyle);
    mixKnob.setLookAndFeel (&mainKnobStyle);
    decayKnob.setLookAndFeel (&smallKnobStyle1);
    lowpassKnob.setLookAndFeel (&smallKnobStyle1);
    preDelayKnob.setLookAndFeel (&smallKnobStyle2);
    driveKnob.setLookAndFeel (&smallKnobStyle3);
    highpassKnob.setLookAndFeel (&smallKnobStyle4);
    presetList.setLookAndFeel (&presetListStyle);
    responseList.setLookAndFeel (&responseListStyle);

    // The bubble belongs to this window so it is scaled with everything else.
    for (auto* knob : { &inputGainKnob, &outputGainKnob, &mixKnob, &decayKnob, &preDelayKnob, &driveKnob,
                        &highpassKnob, &lowpassKnob })
        knob->setPopupDisplayEnabled (true, false, this, 2000);

    EditorAssets::setButtonPicture (deletePresetButton, picture (BinaryData::delete_icon_png, BinaryData::delete_icon_pngSize));
    EditorAssets::setButtonPicture (savePresetButton, picture (BinaryData::save_icon_png, BinaryData::save_icon_pngSize));
    EditorAssets::setButtonPicture (previousPresetButton, picture (BinaryData::preset_left_button_png, BinaryData::preset_left_button_pngSize));
    EditorAssets::setButtonPicture (nextPresetButton, picture (BinaryData::preset_right_button_png, BinaryData::preset_right_button_pngSize));
    EditorAssets::setButtonPicture (previousResponseButton, picture (BinaryData::reverb_arrow_up_png, BinaryData::reverb_arrow_up_pngSize));
    EditorAssets::setButtonPicture (nextResponseButton, picture (BinaryData::reverb_arrow_down_png, BinaryData::reverb_arrow_down_pngSize));
    EditorAssets::setButtonPicture (designButton, DesignArt::designButtonFace (designButtonBounds.getWidth(), designButtonBounds.getHeight()));

    // The lists are filled and the current preset is selected before the change handlers are
    // connected, and that selection is silent as well, so opening the editor does not load the
    // preset again over the user's settings.
    fillResponseList();
    fillPresetList (false);
    selectCurrentPreset();

    saveWindow.setMaximumNameLength (presetManager->maximumNameLength());

    presetList.onChange = [this] { presetChosen(); };
    // A combo box calls onChange only when its selection changes. This second callback leads to
    // the same handler, so it too loads the preset the list shows.
    presetList.onChosenAgain = [this] { presetChosen(); };
    nextPresetButton.onClick = [this] { stepPreset (+1); };
    previousPresetButton.onClick = [this] { stepPreset (-1); };
    savePresetButton.onClick = [this] { saveWindow.setVisible (true); };
    saveWindow.saveButton.onClick = [this] { confirmSave(); };
    saveWindow.cancelButton.onClick = [this] { saveWindow.setVisible (false); };
    deletePresetButton.onClick = [this] { requestDelete(); };
    deleteWindow.deleteButton.onClick = [this] { confirmDelete(); };
    deleteWindow.cancelButton.onClick = [this] { deleteWindow.setVisible (false); };
    versionToggle.onClick = [this] { versionLabel.setVisible (versionToggle.getToggleState()); };
    previousResponseButton.onClick = [this] { stepResponse (-1); };
    nextResponseButton.onClick = [this] { stepResponse (+1); };
    responseList.onChange = [this] { responseChosen(); };
    designButton.onClick = [this] { openDesignPanel(); };
    // Each design the panel reports goes straight to the processor. The mark in the response list
    // is not set here; it follows from the state tree's design child.
    designPanel.onChange = [this] (const quillon::springgen::Design& design) { processor.setDesign (design); };
    designPanel.revertButton.onClick = [this] { revertDesign(); };
    designPanel.doneButton.onClick = [this] { designPanel.setVisible (false); };

    inputGainKnob.setComponentID (ParameterIDs::inputGain);
    outputGainKnob.setComponentID (ParameterIDs::outputGain);
    decayKnob.setComponentID (ParameterIDs::decay);
    mixKnob.setComponentID (ParameterIDs::mix);
    preDelayKnob.setComponentID (ParameterIDs::preDelay);
    lowpassKnob.setComponentID (ParameterIDs::lowpass);
    highpassKnob.setComponentID (ParameterIDs::highpass);
    driveKnob.setComponentID (ParameterIDs::drive);

    setUpAccessibility();

    const auto& state = processor.parameters.state;
    // Marking comes before selecting because the box copies an entry's text when it is selected;
    // the selection below then picks up the mark at once.
    markDesignBase();
    // The change is announced asynchronously, so responseChosen runs after construction has
    // finished. A state without the property gets the catalogue's default.
    selectResponse (state.hasProperty (selectedResponseProperty)
                        ? static_cast<int> (state.getProperty (selectedResponseProperty))
                        : ImpulseResponseCatalogue::defaultIndex);
}

MainWindow::~MainWindow()
{
    // Listening stops first so that no tree change can queue another update; then one already
    // queued is cancelled, as AsyncUpdater requires before it is destroyed.
    processor.parameters.state.removeListener (this);
    cancelPendingUpdate();

    // A style must not be destroyed while a component still uses it. The declaration order already
    // destroys the controls first; detaching them here keeps the rule visible and independent of
    // that order.
    for (auto* knob : { &inputGainKnob, &outputGainKnob, &mixKnob, &decayKnob, &preDelayKnob, &driveKnob,
                        &highpassKnob, &lowpassKnob })
        knob->setLookAndFeel (nullptr);
    presetList.setLookAndFeel (nullptr);
    responseList.setLookAndFeel (nullptr);
}

void MainWindow::paint (juce::Graphics& g)
{
    if (background.isValid())
        g.drawImage (background, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}

void MainWindow::setUpAccessibility()
{
    setTitle ("Quillon");
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    // Every press anywhere in the window, the dialogs included, ends keyboard use.
    addMouseListener (this, true);

    // Speech control matches what its user says against these titles, and the user says what
    // the panel shows: a title holds the panel's label, which the host's parameter name
    // ("Modulate") need not.
    bypassButton.setTitle ("Bypass");
    modulationButton.setTitle ("Modulation");
    hifiSwitch.setTitle ("HiFi");
    presetList.setTitle ("Preset");
    previousPresetButton.setTitle ("Previous preset");
    nextPresetButton.setTitle ("Next preset");
    savePresetButton.setTitle ("Save preset");
    deletePresetButton.setTitle ("Delete preset");
    responseList.setTitle ("Response");
    previousResponseButton.setTitle ("Previous response");
    nextResponseButton.setTitle ("Next response");
    designButton.setTitle ("Design");
    inputMeter.setTitle ("Input level");
    outputMeter.setTitle ("Output level");
    inputClip.setTitle ("Input clip");
    outputClip.setTitle ("Output clip");
    versionToggle.setTitle ("Show version");

    // Reading order: the top bar left to right, the Mix knob, the response selector, the row of
    // knobs, HiFi, the bottom bar left to right, then the version. Tab visits those that take
    // the keyboard.
    juce::Component* const readingOrder[] = {
        &bypassButton, &modulationButton, &presetList, &previousPresetButton, &nextPresetButton,
        &savePresetButton, &deletePresetButton, &mixKnob, &responseList, &previousResponseButton,
        &nextResponseButton, &designButton, &decayKnob, &preDelayKnob, &driveKnob, &highpassKnob, &lowpassKnob,
        &hifiSwitch, &inputMeter, &inputClip, &inputGainKnob, &outputGainKnob, &outputMeter, &outputClip,
        &versionToggle, &versionLabel, &saveWindow, &deleteWindow, &designPanel,
    };
    // Counting starts at 1, since JUCE treats an explicit order of 0 as not set and sorts such
    // components after the others.
    int order = 0;
    for (auto* component : readingOrder)
        component->setExplicitFocusOrder (++order);

    saveWindow.focusAfterClosing = &savePresetButton;
    deleteWindow.focusAfterClosing = &deletePresetButton;
    // The design belongs to the response, so the keyboard goes back to the response's list.
    designPanel.focusAfterClosing = &responseList;
}

// Runs for presses on the window itself and, through the mouse listener registered in
// setUpAccessibility, for presses on any nested child. The child still handles its own press as
// usual.
void MainWindow::mouseDown (const juce::MouseEvent&)
{
    FocusRing::mouseUsed();
}

// An open dialog takes precedence over the panel, and the direction then plays no part. In the
// delete dialog the focus lands on Cancel, so a key press straight after arriving does not delete
// anything.
void MainWindow::focusFromOutside (bool forwards)
{
    FocusRing::keyboardUsed();

    if (saveWindow.isVisible())
    {
        saveWindow.nameField.grabKeyboardFocus();
    }
    else if (deleteWindow.isVisible())
    {
        deleteWindow.cancelButton.grabKeyboardFocus();
    }
    else if (designPanel.isVisible())
    {
        designPanel.control (0).grabKeyboardFocus();
    }
    else
    {
        // The plain traverser lists the components that accept the keyboard, in the explicit order
        // set in setUpAccessibility. Hidden ones are left out, and with an empty list the focus
        // stays where it is.
        const auto controls = juce::KeyboardFocusTraverser().getAllComponents (this);
        if (! controls.empty())
            (forwards ? controls.front() : controls.back())->grabKeyboardFocus();
    }
}

// No level passes through here: the meters and lamps read the published values themselves, so
// asking for a repaint is enough.
void MainWindow::refreshIndicators()
{
    for (auto* indicator : std::initializer_list<juce::Component*> { &inputMeter, &outputMeter, &inputClip, &outputClip })
        indicator->repaint();
}

std::unique_ptr<juce::ComponentTraverser> MainWindow::createKeyboardFocusTraverser()
{
    return std::make_unique<NoDefaultControl>();
}

// A plain group has no value or action of its own; the name a screen reader speaks for it is the
// title set in setUpAccessibility.
std::unique_ptr<juce::AccessibilityHandler> MainWindow::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::group);
}

// All positions are fixed pixels of the 1826 x 1018 design; only the three dialogs follow the
// actual bounds. Each lamp sits 6 pixels right of its meter: the input meter ends at 137 + 344 =
// 481 and its lamp begins at 487.
void MainWindow::resized()
{
    bypassButton.setBounds (99, 56, 154, 58);
    deletePresetButton.setBounds (1588, 65, 40, 40);
    modulationButton.setBounds (278, 56, 154, 58);
    savePresetButton.setBounds (1531, 65, 40, 40);
    versionLabel.setBounds (966, 870, 100, 100);
    versionToggle.setBounds (846, 886, 133, 75);
    previousPresetButton.setBounds (1312, 64, 41, 41);
    nextPresetButton.setBounds (1355, 65, 42, 40);
    inputGainKnob.setBounds (534, 882, 80, 68);
    outputGainKnob.setBounds (1209, 882, 80, 68);
    inputMeter.setBounds (137, 895, 344, 42);
    outputMeter.setBounds (1316, 895, 344, 42);
    presetList.setBounds (554, 57, 728, 55);
    responseList.setBounds (697, 429, 653, 69);
    inputClip.setBounds (487, 903, 26, 26);
    outputClip.setBounds (1666, 903, 26, 26);
    mixKnob.setBounds (256, 338, 345, 345);
    decayKnob.setBounds (638, 523, 115, 115);
    preDelayKnob.setBounds (800, 523, 115, 115);
    driveKnob.setBounds (961, 523, 115, 115);
    highpassKnob.setBounds (1124, 523, 115, 115);
    lowpassKnob.setBounds (1288, 523, 115, 115);
    hifiSwitch.setBounds (1463, 405, 115, 115);
    previousResponseButton.setBounds (1304, 435, 29, 29);
    nextResponseButton.setBounds (1304, 464, 29, 29);
    // The same rectangle gives the size at which the button's face is drawn in the constructor, so
    // the picture and the bounds cannot drift apart.
    designButton.setBounds (designButtonBounds);
    saveWindow.setBounds (getLocalBounds());
    deleteWindow.setBounds (getLocalBounds());
    designPanel.setBounds (getLocalBounds());
}

// Called when the state object is pointed at another tree. The processor has to follow first,
// because the panel and the later responseChosen both ask it for the current design.
void MainWindow::valueTreeRedirected (juce::ValueTree& tree)
{
    // A preset brings its design or its entry; a host restore has already chosen it.
    processor.followState();
    markDesignBase();
    // A tree without the property selects entry 0. An entry already shown causes no notification,
    // so responseChosen may not run at all.
    selectResponse (static_cast<int> (tree.getProperty (selectedResponseProperty, 0)));
    if (designPanel.isVisible())
        showDesignInPanel();
    // A host restore may come from another thread and sets the name apart from the tree.
    triggerAsyncUpdate();
}

// Runs on the message thread, and several triggers before it runs give a single call. By delaying
// the look at the preset name, it can pick up one that was set just after the tree was replaced.
void MainWindow::handleAsyncUpdate()
{
    showCurrentPreset();
}

//==============================================================================
juce::String MainWindow::headingBefore (const juce::String& responseFileName)
{
    // Names are compared whole, with extension and case, so renaming a resource drops its heading
    // until the table is changed too.
    static const std::pair<const char*, const char*> headings[] = {
        { "202W.wav", "RIPPLE" },
        { "Great British Hawk.wav", "CASCADE" },
        { "'63 Dark Spring II.wav", "SPLASH" },
        { "HR-12 (Wide Chorus).wav", "SPRINGY" },
        { "Great British Spring (Flanged).wav", "TORRENT" },
    };

    for (const auto& [file, heading] : headings)
        if (responseFileName == file)
            return heading;

    return {};
}

// Item index, responseNames and responseEntries grow together here, one step per response.
// Headings and separators are not counted as items, so index n means the same response in all
// three.
void MainWindow::fillResponseList()
{
    for (int position = 0; position < BinaryData::namedResourceListSize; ++position)
    {
        const juce::String file (BinaryData::originalFilenames[position]);
        if (! ImpulseResponseCatalogue::isResponseFile (file))
            continue;

        if (const auto heading = headingBefore (file); heading.isNotEmpty())
        {
            responseList.addSectionHeading (heading);
            responseList.addSeparator();
        }

        // The item ID is the position among all binary resources, not the index in the list. If
        // responses lie at positions 5 and 7, their IDs are 5 and 7 but their indexes 0 and 1,
        // which is why other methods translate with getItemId.
        responseList.addItem (file.trimCharactersAtEnd (".wav"), position);
        responseNames.add (file.trimCharactersAtEnd (".wav"));

        int size = 0;
        // The pointer leads into data compiled into the binary, which lives as long as the module
        // is loaded, so the entry neither copies nor frees it.
        const auto* data = BinaryData::getNamedResource (BinaryData::namedResourceList[position], size);
        responseEntries.add ({ data, size });
    }
}

// Only moves the list's selection; the loading is done by responseChosen when the notification
// arrives on a later message.
void MainWindow::selectResponse (int index)
{
    // Out of range selects nothing; the handler then sees -1 and leaves the response alone.
    responseList.setSelectedItemIndex (index, juce::sendNotificationAsync);
}

void MainWindow::responseChosen()
{
    const auto index = responseList.getSelectedItemIndex();
    if (index < 0)
        return;

    // Opening the editor re-selects what is already playing, a design's base included; a reload
    // would cut the tail off.
    if (const auto design = processor.getDesign(); design.has_value() && design->base == index)
        return;

    // Written without an undo manager, so the change cannot be undone. This window does not react
    // to property changes, so the write does not come back to it.
    processor.parameters.state.setProperty (selectedResponseProperty, index, nullptr);

    // An entry that is already loaded is left running; only the property is brought up to date.
    if (! processor.isImpulseResponseLoaded (responseEntries[index]))
        processor.loadImpulseResponse (responseEntries[index]);
}

// Wraps at both ends and treats no selection as standing outside the list. With 5 entries, +1 from
// index 4 gives 0 and -1 from 0 gives 4; with nothing selected (-1), +1 gives 0 and -1 gives 4.
void MainWindow::stepResponse (int direction)
{
    const auto count = responseList.getNumItems();
    const auto current = responseList.getSelectedItemIndex();
    int next = 0;

    if (direction > 0)
        next = (current < 0 || current >= count - 1) ? 0 : current + 1;
    else
        next = current <= 0 ? count - 1 : current - 1;

    selectResponse (next);
}

//==============================================================================
void MainWindow::openDesignPanel()
{
    // Filled before it is shown, so the panel does not appear with the values of an earlier
    // design.
    showDesignInPanel();
    designPanel.setVisible (true);
}

void MainWindow::showDesignInPanel()
{
    // An edited design wins. Without one, the panel starts from the catalogue's values for the
    // current response.
    auto design = processor.getDesign();
    if (! design.has_value())
    {
        // A negative index means the processor names no catalogue response; the list's selection
        // stands in, and with nothing selected there either, jmax (0, -1) gives the first entry.
        // The index is used on the catalogue directly, so both must keep the same order.
        auto index = processor.getCurrentResponseIndex();
        if (index < 0)
            index = juce::jmax (0, responseList.getSelectedItemIndex());
        design = quillon::springgen::designOf (quillon::springgen::catalogue()[(size_t) index]);
    }

    designPanel.show (*design, responseNames[design->base]);
}

void MainWindow::revertDesign()
{
    // The processor goes first because the panel is filled from what it reports afterwards, which
    // is the catalogue's values if no design is left.
    processor.revertDesign();
    showDesignInPanel();
}

void MainWindow::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    designChildChanged (parent, child);
}

void MainWindow::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    designChildChanged (parent, child);
}

// Shared by the added and removed callbacks, since markDesignBase works out the mark from the
// state itself and need not know which of the two happened.
void MainWindow::designChildChanged (const juce::ValueTree& parent, const juce::ValueTree& child)
{
    // A tree listener also hears of changes deeper in the tree, so both the parent and the child's
    // type are checked; parameter children and nested trees are ignored.
    if (parent != processor.parameters.state || ! child.hasType (DesignState::type))
        return;

    // A host may restore a state from its own thread.
    if (juce::MessageManager::existsAndIsCurrentThread())
        markDesignBase();
    else
        juce::MessageManager::callAsync ([self = juce::Component::SafePointer<MainWindow> (this)] {
            // The editor may have been closed before the message is delivered, in which case the
            // safe pointer is null. Otherwise the state is read now, not when the change happened,
            // so a late message still gives the current mark.
            if (self != nullptr)
                self->markDesignBase();
        });
}

// Moves the mark from one entry to another. If the base goes from 3 to 5, entry 3 gets its plain
// name back, entry 5 gets its name plus " *", and markedResponse becomes 5.
void MainWindow::markDesignBase()
{
    // What the state holds is what plays (the processor follows it) and what a reopened
    // editor finds.
    const auto child = DesignState::childOf (processor.parameters.state);
    // A missing child and one that cannot be read as a design both give -1, meaning that no entry
    // is marked.
    const auto design = child.isValid() ? DesignState::fromTree (child) : std::nullopt;
    const auto marked = design.has_value() ? design->base : -1;
    // Leaves the list untouched when the base is the same, so repeated calls cost little.
    if (marked == markedResponse)
        return;

    // The box only reports an entry as selected while it shows that entry's text.
    const auto shown = responseList.getSelectedId();
    // The range check covers -1 (nothing was marked) as well as a base beyond the end of the list.
    if (juce::isPositiveAndBelow (markedResponse, responseNames.size()))
        responseList.changeItemText (responseList.getItemId (markedResponse), responseNames[markedResponse]);
    if (juce::isPositiveAndBelow (marked, responseNames.size()))
        responseList.changeItemText (responseList.getItemId (marked), responseNames[marked] + designMark);
    // Stored even when it is out of range; the check above then skips it on the next call.
    markedResponse = marked;

    // It copies an entry's text on selection: shown again, now with or without the mark.
    responseList.setSelectedId (shown, juce::dontSendNotification);
}

//==============================================================================
void MainWindow::fillPresetList (bool refill)
{
    // Cleared silently, or the emptied selection would be reported as a choice. The first fill,
    // from the constructor, has nothing to clear.
    if (refill)
        presetList.clear (juce::dontSendNotification);

    // IDs and indexes differ. With 10 factory presets, INITIALIZE has ID 1, the factory presets 2
    // to 11 and the user presets 13 onwards; ID 12 stays unused.
    presetList.addItem ("INITIALIZE", 1);
    presetList.addSectionHeading ("FACTORY PRESETS");

    const auto factory = presetManager->getFactoryPresets();
    const auto user = presetManager->getUserPresets();

    presetList.addItemList (factory, 2);
    presetList.addSeparator();
    presetList.addSectionHeading ("USER PRESETS");
    presetList.addItemList (user, factory.size() + 3);
    // Counts items only, without headings and separators: with 10 factory presets, INITIALIZE is
    // index 0, the factory presets are 1 to 10 and the first user preset is 11.
    firstUserPresetIndex = factory.size() + 1;
}

void MainWindow::showCurrentPreset()
{
    // An entry of that name already shown stays, so a user entry that shares a factory
    // entry's name (saved before such names were refused) can still be chosen and deleted.
    const auto current = presetManager->getCurrentPreset();
    // An empty name, an empty selection or a different text each lead to a refill, which also
    // brings in user presets that have appeared since the last one.
    if (current.isNotEmpty() && presetList.getSelectedItemIndex() >= 0 && presetList.getText() == current)
        return;

    fillPresetList (true);
    selectCurrentPreset();
}

void MainWindow::selectCurrentPreset()
{
    // Joined in the order in which fillPresetList adds them, so a position here plus 1 for
    // INITIALIZE is the item index. With 10 factory presets, the second user preset is at 11 and
    // becomes item 12. For a name in both groups, indexOf finds the factory one.
    juce::StringArray all;
    all.addArray (presetManager->getFactoryPresets());
    all.addArray (presetManager->getUserPresets());

    // Not found (also the empty name) gives index 0: "INITIALIZE".
    presetList.setSelectedItemIndex (all.indexOf (presetManager->getCurrentPreset()) + 1, juce::dontSendNotification);
}

// Loads by the text shown, not by ID or index, so two entries of the same name ask the manager for
// the same preset.
void MainWindow::presetChosen()
{
    // Reached without a selection too, for example after a deletion; nothing is loaded then.
    if (presetList.getSelectedItemIndex() < 0)
        return;

    presetManager->loadPreset (presetList.getText());
}

// Wraps like stepResponse, with INITIALIZE as one of the stops. With 13 items, +1 from 12 gives 0
// and -1 from 0 gives 12; with nothing selected, +1 gives 0 and -1 gives 12. The asynchronous
// notification then loads the preset through presetChosen.
void MainWindow::stepPreset (int direction)
{
    const auto count = presetList.getNumItems();
    const auto current = presetList.getSelectedItemIndex();
    int next = 0;

    if (direction > 0)
        next = current + 1 < count ? current + 1 : 0;
    else
        next = current > 0 ? current - 1 : count - 1;

    presetList.setSelectedItemIndex (next, juce::sendNotificationAsync);
}

// The dialog closes only after a successful save. An empty name or a failed save leaves it open
// with the keyboard back in the name field, and a refused name stays there to be corrected.
void MainWindow::confirmSave()
{
    const auto name = saveWindow.nameField.getText();

    if (name.isEmpty())
    {
        saveWindow.nameField.grabKeyboardFocus();
        return;
    }

    if (const auto saved = presetManager->savePreset (name); saved.failed())
    {
        saveWindow.showReason (saved.getErrorMessage());
        saveWindow.nameField.grabKeyboardFocus();
        return;
    }

    // The list must be refilled before selecting, since the new preset has no entry in it until
    // then. The selection is silent, so what was just saved is not loaded again.
    fillPresetList (true);
    selectCurrentPreset();
    saveWindow.nameField.clear();
    saveWindow.setVisible (false);
}

void MainWindow::requestDelete()
{
    // Only a user entry, and only the one the menu shows: what Delete removes is what the
    // user sees.
    const auto name = presetManager->getCurrentPreset();

    // With 10 factory presets, firstUserPresetIndex is 11, so indexes 0 to 10 are turned away, and
    // so is -1 for no selection. The text check covers a manager whose current preset is no longer
    // the one shown.
    if (name.isEmpty() || presetList.getSelectedItemIndex() < firstUserPresetIndex || presetList.getText() != name)
        return;

    deleteWindow.nameLabel.setText (name, juce::dontSendNotification);
    deleteWindow.setVisible (true);
}

// Takes the name from the manager again and relies on requestDelete having checked it before
// opening the dialog.
void MainWindow::confirmDelete()
{
    presetManager->deletePreset (presetManager->getCurrentPreset());
    fillPresetList (true);
    // Nothing is selected afterwards, so the list shows its nothing-selected text and no
    // neighbouring preset is loaded in place of the deleted one; presetChosen ignores an index of
    // -1.
    presetList.setSelectedItemIndex (-1, juce::sendNotificationAsync);
    deleteWindow.setVisible (false);
}
