# The spring responses in catalogue order; the resource table and the response list follow it.
set(QUILLON_RESPONSE_FILES
    "202W.wav" "EP-250.wav" "MX-6.wav" "RA-500.wav" "Space Echo I.wav" "Space Echo II.wav" "Spring King.wav"
    "Great British Hawk.wav" "Great British Spring.wav" "RV-1 (Full).wav" "RV-1 (Limited).wav" "RV-1 H-12.wav"
    "RV-1.wav" "RV-100.wav" "SpacExpander (Full).wav" "Surfy.wav" "TR-2 (Over-Overdriven).wav"
    "'63 Dark Spring II.wav" "'63 Dark Spring.wav" "'68 Super Reverb (Full).wav" "'68 Super Reverb.wav"
    "SpacExpander.wav"
    "HR-12 (Wide Chorus).wav" "HR-12.wav" "O-11.wav" "RA-500TS.wav" "TR-2 (Overdriven).wav" "TR-2.wav"
    "TrueVerb (Long).wav" "TrueVerb (Short).wav" "TrueVerb (Tank).wav" "EP-250 (Mod Delay).wav"
    "Great British Spring (Flanged).wav" "Kitchen Sink.wav" "RA-500 (Slow).wav" "RV-1 (Reversed).wav"
    "Surfy (Slow).wav" "TR-2 (Mod Delay).wav")

# Editor pictures in resource-table order (they come before the typefaces and the responses).
set(QUILLON_PICTURE_FILES
    background.png main_slider.png small_slider1.png small_slider2.png small_slider3.png small_slider4.png
    input_output_slider.png switch.png bypass_button.png modulation_button.png meter.png clipping.png
    preset_dropdown.png preset_left_button.png preset_right_button.png save_icon.png delete_icon.png
    reverb_arrow_up.png reverb_arrow_down.png save_user_preset_window.png delete_user_preset_window.png
    save_button.png cancel_button.png delete_button.png)
