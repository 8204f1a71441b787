# The Debian package, quillon_VERSION_amd64.deb, from the install rules (cmake/Install.cmake):
# scripts/package.sh runs CPack in the build folder.
if(WIN32)
    include("${CMAKE_SOURCE_DIR}/packaging/windows/Setup.cmake")
    return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillon)
set(CPACK_PACKAGE_VENDOR "Ondrel Audio")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "Ondrel Audio <support@ondrel.audio>")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# install(CODE) strips each module and keeps its debug file beside the build.
set(CPACK_STRIP_FILES OFF)

# Only what ships, as one package (the component split exists for the Windows setup program).
set(CPACK_COMPONENTS_ALL vst3 lv2 standalone render desktop docs presets)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)

set(CPACK_DEBIAN_PACKAGE_NAME quillon)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://ondrel.audio")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# JUCE opens the X11 libraries at run time (editors, the Standalone), where shlibdeps cannot see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2, libxrender1")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "stereo spring-reverb effect (VST3, LV2, standalone)
Quillon convolves its input with one of 38 spring-tank impulse responses
and shapes the result with input and output gain, decay, modulation, a HiFi
voicing, drive, low-pass and high-pass filters, pre-delay and a wet/dry
mix, behind a resizable editor with level meters and presets.

This package holds the VST3 and LV2 plug-ins, the standalone application
(quillon), the offline renderer (quillon-render) and the factory presets.
Each plug-in format carries the responses inside its own module.")
# Four modules of about 75 MB, mostly 24-bit audio, which no general-purpose compressor shrinks
# much: xz made 135 MB in over ten minutes on our shared 2 cores, gzip 163 MB in 39 s. (zstd was
# as small in seconds, and dpkg reads it, but lintian rejects it as a malformed archive.)
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)

include(CPack)
