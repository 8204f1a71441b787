# What ships, and where: the one list that both the Windows setup program and the Debian packages
# are made from (packaging/windows/, cmake/Packaging.cmake). Components:
#   vst3, lv2, aax   the plug-in bundles          presets   the factory presets
#   standalone, render   Linux programs, each with its manual page (the Standalone also with its
#                        desktop entry and icon)
#   metapackage      Linux: nothing but the Debian metapackage's copyright and changelog
#   program          Windows: the read-me beside the uninstaller
# On Linux each component is one Debian package, and each package carries its own copyright and
# changelog. On Windows each component goes into a folder of its own under the prefix, and the
# setup program maps those folders onto Common Files, Public Documents and Program Files. The AAX
# stand-in is a test fixture and has no rule.

if(WIN32)
    set(QUILLON_INSTALL_VST3_DIR "VST3")
    set(QUILLON_INSTALL_AAX_DIR "Avid/Audio/Plug-Ins")
    set(QUILLON_INSTALL_PRESETS_DIR "Factory Presets")
    set(QUILLON_INSTALL_PROGRAM_DIR "Program")
else()
    # Where Linux hosts look (not the multiarch library folder).
    set(QUILLON_INSTALL_VST3_DIR "lib/vst3")
    set(QUILLON_INSTALL_LV2_DIR "lib/lv2")
    set(QUILLON_INSTALL_PRESETS_DIR "share/Ondrel Audio/Quillon/Factory Presets")
endif()

# Ship stripped; keep the debug information beside the build (BUILD/debug/COMPONENT/NAME.debug),
# with a debug link in the shipped file, for reading crash reports.
set(QUILLON_DEBUG_DIR "${CMAKE_BINARY_DIR}/debug")
if(WIN32)
    set(quillon_strip_options --strip-all)
else()
    # What Debian's own packaging tools strip from shared objects and programs.
    set(quillon_strip_options --strip-unneeded --remove-section=.comment --remove-section=.note)
endif()

function(quillon_install_stripped component installed_path built_file)
    if(NOT CMAKE_OBJCOPY)
        message(FATAL_ERROR "objcopy not found: the shipped modules could not be stripped")
    endif()
    get_filename_component(name "${installed_path}" NAME)
    string(REPLACE ";" " " options "${quillon_strip_options}")
    set(debug_file "${QUILLON_DEBUG_DIR}/${component}/${name}.debug")
    install(CODE "
        set(shipped \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${installed_path}\")
        file(MAKE_DIRECTORY \"${QUILLON_DEBUG_DIR}/${component}\")
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --only-keep-debug \"${built_file}\" \"${debug_file}\"
                        COMMAND_ERROR_IS_FATAL ANY)
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" ${options} \"--add-gnu-debuglink=${debug_file}\" \"\${shipped}\"
                        COMMAND_ERROR_IS_FATAL ANY)"
        COMPONENT ${component})
endfunction()

set(artefacts "${CMAKE_BINARY_DIR}/Quillon_artefacts/$<CONFIG>")
# Modules are loaded, not run: no executable bit.
set(bundle_permissions FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
    DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(TARGET Quillon_VST3)
    if(WIN32)
        set(module Contents/x86_64-win/Quillon.vst3)
    else()
        set(module Contents/x86_64-linux/Quillon.so)
    endif()
    install(DIRECTORY "${artefacts}/VST3/Quillon.vst3" DESTINATION "${QUILLON_INSTALL_VST3_DIR}"
            COMPONENT vst3 ${bundle_permissions})
    quillon_install_stripped(vst3 "${QUILLON_INSTALL_VST3_DIR}/Quillon.vst3/${module}" "$<TARGET_FILE:Quillon_VST3>")
endif()

if(TARGET Quillon_LV2)
    install(DIRECTORY "${artefacts}/LV2/Quillon.lv2" DESTINATION "${QUILLON_INSTALL_LV2_DIR}"
            COMPONENT lv2 ${bundle_permissions})
    # libQuillon.so under JUCE 7.
    quillon_install_stripped(lv2 "${QUILLON_INSTALL_LV2_DIR}/Quillon.lv2/$<TARGET_FILE_NAME:Quillon_LV2>" "$<TARGET_FILE:Quillon_LV2>")
endif()

# Only JUCE's real AAX client ships; the stand-in (tools/aax-standin) never does.
if(TARGET Quillon_AAX)
    install(DIRECTORY "${artefacts}/AAX/Quillon.aaxplugin" DESTINATION "${QUILLON_INSTALL_AAX_DIR}"
            COMPONENT aax ${bundle_permissions})
    quillon_install_stripped(aax "${QUILLON_INSTALL_AAX_DIR}/Quillon.aaxplugin/Contents/x64/Quillon.aaxplugin"
                             "$<TARGET_FILE:Quillon_AAX>")
endif()

# Subfolders too: their presets load by name (the menu's INITIALIZE) without being listed.
install(DIRECTORY "${CMAKE_SOURCE_DIR}/presets/factory/" DESTINATION "${QUILLON_INSTALL_PRESETS_DIR}"
        COMPONENT presets FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
        FILES_MATCHING PATTERN "*.preset")

if(WIN32)
    install(FILES "${CMAKE_SOURCE_DIR}/packaging/windows/ReadMe.txt" DESTINATION "${QUILLON_INSTALL_PROGRAM_DIR}"
            COMPONENT program)
else()
    # Manual pages and the changelog compressed the way Debian ships them (no name, no time stamp,
    # so the same sources give the same bytes).
    set(compressed "${CMAKE_BINARY_DIR}/packaging")
    set(compressed_files "")
    foreach(source quillon.1 quillon-render.1 changelog)
        add_custom_command(OUTPUT "${compressed}/${source}.gz"
            COMMAND "${CMAKE_COMMAND}" -E make_directory "${compressed}"
            COMMAND gzip -9nc "${CMAKE_SOURCE_DIR}/packaging/linux/${source}" > "${compressed}/${source}.gz"
            DEPENDS "${CMAKE_SOURCE_DIR}/packaging/linux/${source}")
        list(APPEND compressed_files "${compressed}/${source}.gz")
    endforeach()
    add_custom_target(quillon_packaging_files ALL DEPENDS ${compressed_files})

    # Every package's own /usr/share/doc folder, as Debian asks; the changelog carries a Debian
    # revision, hence its name.
    function(quillon_install_package_doc component package)
        install(FILES "${CMAKE_SOURCE_DIR}/packaging/linux/copyright" DESTINATION share/doc/${package}
                COMPONENT ${component})
        install(FILES "${compressed}/changelog.gz" DESTINATION share/doc/${package}
                RENAME changelog.Debian.gz COMPONENT ${component})
    endfunction()
    if(TARGET Quillon_VST3)
        quillon_install_package_doc(vst3 quillon-vst3)
    endif()
    if(TARGET Quillon_LV2)
        quillon_install_package_doc(lv2 quillon-lv2)
    endif()
    quillon_install_package_doc(presets quillon-common)
    quillon_install_package_doc(metapackage quillon)

    if(TARGET Quillon_Standalone)
        install(PROGRAMS "$<TARGET_FILE:Quillon_Standalone>" DESTINATION bin RENAME quillon COMPONENT standalone)
        quillon_install_stripped(standalone bin/quillon "$<TARGET_FILE:Quillon_Standalone>")
        install(FILES "${CMAKE_SOURCE_DIR}/packaging/linux/quillon.desktop" DESTINATION share/applications
                COMPONENT standalone)
        install(FILES "${CMAKE_SOURCE_DIR}/packaging/linux/quillon.png" DESTINATION share/icons/hicolor/256x256/apps
                COMPONENT standalone)
        install(FILES "${compressed}/quillon.1.gz" DESTINATION share/man/man1 COMPONENT standalone)
        quillon_install_package_doc(standalone quillon-standalone)
    endif()
    if(TARGET quillon-render)
        install(PROGRAMS "$<TARGET_FILE:quillon-render>" DESTINATION bin COMPONENT render)
        quillon_install_stripped(render bin/quillon-render "$<TARGET_FILE:quillon-render>")
        install(FILES "${compressed}/quillon-render.1.gz" DESTINATION share/man/man1 COMPONENT render)
        quillon_install_package_doc(render quillon-render)
    endif()
endif()
