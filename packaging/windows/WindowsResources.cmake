# Version resource and manifest for the Windows plug-in modules. JUCE 7 adds its own version
# resource only to applications, so the plug-in DLLs get ours; the Standalone keeps JUCE's.
# MSVC merges a .manifest source into the module's embedded manifest.
function(quillon_add_windows_resources)
    foreach(target IN LISTS ARGN)
        if(TARGET ${target})
            target_sources(${target} PRIVATE
                "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/Quillon.rc"
                "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/Quillon.manifest")
        endif()
    endforeach()
endfunction()

quillon_add_windows_resources(Quillon_VST3 Quillon_AAX)
