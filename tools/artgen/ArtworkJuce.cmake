# The JUCE modules needed to draw, encode and decode the editor's pictures, compiled
# once and shared by the generator and the artwork tests. Included from both places;
# whichever comes first defines the library.
if(NOT TARGET quillon_artwork_juce)
    add_library(quillon_artwork_juce STATIC)
    target_link_libraries(quillon_artwork_juce
        PRIVATE
            juce::juce_core
            juce::juce_events
            juce::juce_graphics
        PUBLIC
            juce::juce_recommended_config_flags)
    target_compile_definitions(quillon_artwork_juce
        PUBLIC
            JUCE_WEB_BROWSER=0
            JUCE_USE_CURL=0
            JUCE_STANDALONE_APPLICATION=1
            JUCE_DISPLAY_SPLASH_SCREEN=0)
    # Consumers see the module headers and the module configuration the library was built with.
    target_include_directories(quillon_artwork_juce
        INTERFACE $<TARGET_PROPERTY:quillon_artwork_juce,INCLUDE_DIRECTORIES>)
    target_compile_definitions(quillon_artwork_juce
        INTERFACE $<TARGET_PROPERTY:quillon_artwork_juce,COMPILE_DEFINITIONS>)
    set_target_properties(quillon_artwork_juce PROPERTIES
        CXX_STANDARD 17
        CXX_STANDARD_REQUIRED ON
        POSITION_INDEPENDENT_CODE ON)
endif()
