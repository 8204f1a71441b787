# Version resource and manifest for the Windows plug-in modules. JUCE 7 adds its own version
# resource only to applications, so the plug-in DLLs get ours; the Standalone keeps JUCE's.
# MSVC merges a .manifest source into the module's embedded manifest; with MinGW the .rc carries it.
function(quillon_add_windows_resources)
    set(rc "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/Quillon.rc")
    set(manifest "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/Quillon.manifest")
    foreach(target IN LISTS ARGN)
        if(TARGET ${target})
            target_sources(${target} PRIVATE "${rc}" "${manifest}")
            if(NOT MSVC)
                get_target_property(target_dir ${target} SOURCE_DIR)
                set_source_files_properties("${rc}" DIRECTORY "${target_dir}" PROPERTIES
                    COMPILE_DEFINITIONS QUILLON_MANIFEST_RESOURCE
                    INCLUDE_DIRECTORIES "${CMAKE_CURRENT_FUNCTION_LIST_DIR}"
                    OBJECT_DEPENDS "${manifest}")
            endif()
        endif()
    endforeach()
endfunction()

quillon_add_windows_resources(Quillon_VST3 Quillon_AAX)
