# Warnings for our own sources; JUCE's headers are included as system headers elsewhere.
function(quillon_enable_warnings target)
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        target_compile_options(${target} PRIVATE
            $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual>)
    endif()
endfunction()

# The plug-in target also compiles JUCE's module sources: warn on our files only.
function(quillon_enable_source_warnings)
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        set_source_files_properties(${ARGN} PROPERTIES
            COMPILE_OPTIONS "-Wall;-Wextra;-Wshadow;-Wnon-virtual-dtor;-Woverloaded-virtual;-Wsign-conversion;-Wconversion")
    endif()
endfunction()
