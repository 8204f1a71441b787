# Debian's hardening flags (dpkg-buildflags with hardening=+all) for the Linux release build, the
# one that is packaged: fortified libc calls, stack protector, read-only relocations bound at load
# time. Only those flags are taken: our optimisation level stays, so the build's output is the
# same. Sanitizer and cross builds keep their own flags. Every target defined after this point
# gets them, JUCE's module code included.
option(QUILLON_HARDENING "Build with Debian's hardening flags (dpkg-buildflags)" ON)

if(QUILLON_HARDENING AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_CROSSCOMPILING AND NOT QUILLON_SANITIZE)
    find_program(QUILLON_DPKG_BUILDFLAGS dpkg-buildflags)
    if(NOT QUILLON_DPKG_BUILDFLAGS)
        message(WARNING "dpkg-buildflags not found: building without Debian's hardening flags")
        return()
    endif()
    set(quillon_hardening_compile "")
    set(quillon_hardening_link "")
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
        execute_process(COMMAND "${CMAKE_COMMAND}" -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                                "${QUILLON_DPKG_BUILDFLAGS}" --get ${kind}
                        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
        separate_arguments(flags UNIX_COMMAND "${flags}")
        foreach(flag IN LISTS flags)
            if(flag MATCHES "^-Wl,-z,")
                list(APPEND quillon_hardening_link "${flag}")
            elseif(flag MATCHES "^(-D_FORTIFY_SOURCE=|-fstack-protector|-fstack-clash-protection|-fcf-protection|-Wformat|-Werror=format-security)")
                list(APPEND quillon_hardening_compile "${flag}")
            endif()
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES quillon_hardening_compile)
    message(STATUS "Hardening: ${quillon_hardening_compile} ${quillon_hardening_link}")
    add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${quillon_hardening_compile}>")
    add_link_options(${quillon_hardening_link})
endif()
