# The setup program, Quillon-VERSION-Windows-x64-Setup.exe, from the install rules (cmake/Install.cmake)
# through make-setup.sh and Debian's makensis. Not part of the default build: LZMA over the
# stripped module takes minutes, so scripts/build-windows.sh builds the target once per build.
set(QUILLON_SETUP_PROGRAM "${CMAKE_BINARY_DIR}/Quillon-${PROJECT_VERSION}-Windows-x64-Setup.exe")
file(GLOB_RECURSE setup_presets CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/presets/factory/*.preset")
set(setup_modules Quillon_VST3)
if(TARGET Quillon_AAX)
    list(APPEND setup_modules Quillon_AAX)
endif()

add_custom_command(OUTPUT "${QUILLON_SETUP_PROGRAM}"
    COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/make-setup.sh" "${CMAKE_BINARY_DIR}" "${QUILLON_SETUP_PROGRAM}" "${PROJECT_VERSION}"
    DEPENDS ${setup_modules} ${setup_presets}
            "${CMAKE_CURRENT_LIST_DIR}/Setup.nsi" "${CMAKE_CURRENT_LIST_DIR}/make-setup.sh"
            "${CMAKE_CURRENT_LIST_DIR}/ReadMe.txt" "${CMAKE_SOURCE_DIR}/cmake/Install.cmake"
            "${CMAKE_CURRENT_LIST_DIR}/make-artwork.sh" "${CMAKE_CURRENT_LIST_DIR}/licence.awk"
            "${CMAKE_SOURCE_DIR}/packaging/linux/quillon.png" "${CMAKE_SOURCE_DIR}/packaging/linux/copyright"
    COMMENT "Making the setup program"
    VERBATIM USES_TERMINAL)
add_custom_target(quillon-setup DEPENDS "${QUILLON_SETUP_PROGRAM}")
