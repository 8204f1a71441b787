# Tests, tools and benchmarks link the plug-in's shared code instead of recompiling JUCE.
add_library(quillon_plugin_internals INTERFACE)
target_link_libraries(quillon_plugin_internals INTERFACE
    Quillon
    quillon_resources
    quillon_pffft
    quillon_springgen_plugin
    juce::juce_recommended_config_flags)
target_include_directories(quillon_plugin_internals INTERFACE
    $<TARGET_PROPERTY:Quillon,INCLUDE_DIRECTORIES>)
target_compile_definitions(quillon_plugin_internals INTERFACE
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    QUILLON_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    QUILLON_BINARY_DIR="${CMAKE_BINARY_DIR}")
