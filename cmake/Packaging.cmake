# The Debian packages, from the install rules (cmake/Install.cmake), one per install component:
# scripts/package.sh runs CPack in the build folder.
#   quillon-vst3, quillon-lv2, quillon-standalone, quillon-render   one program each (amd64)
#   quillon-common   the factory presets (all)
#   quillon          metapackage: all of the above, which is what 1.0.0 held as one package (all)
# Every module embeds all the responses, so one format alone is a quarter of the download.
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

# The Debian revision: 1.0.0 was one package named quillon; the split set must be newer for
# apt to replace it (packaging/linux/changelog names the same version).
set(QUILLON_DEBIAN_REVISION 1)
set(quillon_deb_version "${PROJECT_VERSION}-${QUILLON_DEBIAN_REVISION}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QUILLON_DEBIAN_REVISION})

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_COMPONENTS_ALL vst3 lv2 standalone render presets metapackage)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://ondrel.audio")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(quillon_about "Quillon convolves its input with one of 38 spring-tank impulse responses
and shapes the result with input and output gain, decay, modulation, a HiFi
voicing, drive, low-pass and high-pass filters, pre-delay and a wet/dry
mix, behind a resizable editor with level meters and presets.")
# JUCE opens the X11 libraries at run time (editors, the Standalone), where shlibdeps cannot see them.
set(quillon_x11 "libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2, libxrender1")
set(quillon_common_dep "quillon-common (>= ${quillon_deb_version})")
# Files that 1.0.0's single package held move into the split packages (Debian policy 7.6.1).
set(quillon_takes_over "quillon (<< ${quillon_deb_version})")

# component  package  architecture  depends  synopsis  what the package holds
set(quillon_packages
    "vst3|quillon-vst3|amd64|${quillon_common_dep}, ${quillon_x11}|stereo spring-reverb effect - VST3 plug-in|This package holds the VST3 plug-in, for hosts that load VST3 plug-ins
from /usr/lib/vst3."
    "lv2|quillon-lv2|amd64|${quillon_common_dep}, ${quillon_x11}|stereo spring-reverb effect - LV2 plug-in|This package holds the LV2 plug-in, for hosts that load LV2 plug-ins
from /usr/lib/lv2."
    "standalone|quillon-standalone|amd64|${quillon_common_dep}, ${quillon_x11}|stereo spring-reverb effect - standalone application|This package holds the standalone application (quillon), which runs the
effect live between the computer's audio inputs and outputs."
    "render|quillon-render|amd64|${quillon_common_dep}|stereo spring-reverb effect - offline renderer|This package holds quillon-render, which runs WAV files through the effect
from the command line, with the plug-in's presets and parameters."
    "presets|quillon-common|all||stereo spring-reverb effect - factory presets|This package holds the factory presets that every format of the effect
lists, in /usr/share/Ondrel Audio/Quillon."
    "metapackage|quillon|all|quillon-vst3 (>= ${quillon_deb_version}), quillon-lv2 (>= ${quillon_deb_version}), quillon-standalone (>= ${quillon_deb_version}), quillon-render (>= ${quillon_deb_version})|stereo spring-reverb effect - all formats|This metapackage installs the VST3 and LV2 plug-ins, the standalone
application, the offline renderer and the factory presets. Each plug-in
format carries the responses inside its own module: install only the
format packages you need (quillon-vst3, quillon-lv2, quillon-standalone,
quillon-render) to save space.")
foreach(entry IN LISTS quillon_packages)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 component)
    list(GET fields 1 package)
    list(GET fields 2 arch)
    list(GET fields 3 depends)
    list(GET fields 4 synopsis)
    list(GET fields 5 holds)
    string(TOUPPER "${component}" c)
    set(CPACK_DEBIAN_${c}_PACKAGE_NAME ${package})
    set(CPACK_DEBIAN_${c}_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_${c}_PACKAGE_ARCHITECTURE ${arch})
    set(CPACK_DEBIAN_${c}_PACKAGE_DEPENDS "${depends}")
    set(CPACK_DEBIAN_${c}_PACKAGE_SECTION sound)
    set(CPACK_DEBIAN_${c}_DESCRIPTION "${synopsis}\n${quillon_about}\n\n${holds}")
    if(arch STREQUAL "all")
        set(CPACK_DEBIAN_${c}_PACKAGE_SHLIBDEPS OFF)
    else()
        set(CPACK_DEBIAN_${c}_PACKAGE_SHLIBDEPS ON)
    endif()
    if(NOT component STREQUAL "metapackage")
        set(CPACK_DEBIAN_${c}_PACKAGE_BREAKS "${quillon_takes_over}")
        set(CPACK_DEBIAN_${c}_PACKAGE_REPLACES "${quillon_takes_over}")
    endif()
endforeach()

# Four modules of about 75 MB, mostly 24-bit audio, which no general-purpose compressor shrinks
# much: xz made 135 MB of 1.0.0's package in over ten minutes on our shared 2 cores, gzip 163 MB
# in 39 s. (zstd was as small in seconds, and dpkg reads it, but lintian rejects it as a
# malformed archive.) Each module is compressed once, in its own package.
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)

include(CPack)
