# Pieces of the Windows cross build (cmake/MinGW-w64.cmake, scripts/build-windows.sh).

# Debian's JUCE leaves out its bundled zlib, libpng and libjpeg; the build script makes static
# MinGW builds of them. They go last on every link line, after JUCE's objects and next to the
# default Windows libraries.
set(QUILLON_WINDOWS_SUPPORT_PREFIX "" CACHE PATH "Folder with include/ and lib/ of the MinGW builds of libpng and libjpeg")
if(QUILLON_WINDOWS_SUPPORT_PREFIX)
    include_directories(SYSTEM "${QUILLON_WINDOWS_SUPPORT_PREFIX}/include")
    set(support_libs "-L${QUILLON_WINDOWS_SUPPORT_PREFIX}/lib -lpng16 -ljpeg -lz")
    foreach(lang C CXX)
        if(NOT CMAKE_${lang}_STANDARD_LIBRARIES MATCHES "-lpng16")
            set(CMAKE_${lang}_STANDARD_LIBRARIES "${support_libs} ${CMAKE_${lang}_STANDARD_LIBRARIES}")
        endif()
    endforeach()
    list(APPEND CMAKE_PREFIX_PATH "${QUILLON_WINDOWS_SUPPORT_PREFIX}")
endif()

# Generators the build runs are built for this machine, in a native build of their own.
include(ExternalProject)
set(native_dir "${CMAKE_BINARY_DIR}/native-tools")
set(native_args -DCMAKE_BUILD_TYPE=Release)
foreach(var CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER)
    if(${var})
        list(APPEND native_args "-D${var}=${${var}}")
    endif()
endforeach()
ExternalProject_Add(quillon_native_tools
    SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/native-tools"
    BINARY_DIR "${native_dir}"
    CMAKE_ARGS ${native_args} "-DQUILLON_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS "${native_dir}/quillon-springgen")
# Rebuilt when the generator's sources change, and only then.
file(GLOB_RECURSE native_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/source/springgen/*"
                                                   "${CMAKE_SOURCE_DIR}/tools/springgen/*")
ExternalProject_Add_StepDependencies(quillon_native_tools build ${native_sources})
add_executable(quillon-springgen IMPORTED GLOBAL)
set_target_properties(quillon-springgen PROPERTIES IMPORTED_LOCATION "${native_dir}/quillon-springgen")
add_dependencies(quillon-springgen quillon_native_tools)
