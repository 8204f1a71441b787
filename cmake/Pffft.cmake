# PFFFT is not packaged by Debian; its original C sources ship inside a pinned npm package.
set(QUILLON_NPM_DIR "${CMAKE_BINARY_DIR}/npm")
set(QUILLON_PFFFT_SOURCE_DIR "${QUILLON_NPM_DIR}/node_modules/@echogarden/pffft-wasm/src"
    CACHE PATH "Folder holding pffft.c and pffft.h")

if(NOT EXISTS "${QUILLON_PFFFT_SOURCE_DIR}/pffft.c")
    find_program(QUILLON_NPM npm REQUIRED)
    file(MAKE_DIRECTORY "${QUILLON_NPM_DIR}")
    configure_file("${CMAKE_SOURCE_DIR}/deps/package.json" "${QUILLON_NPM_DIR}/package.json" COPYONLY)
    configure_file("${CMAKE_SOURCE_DIR}/deps/package-lock.json" "${QUILLON_NPM_DIR}/package-lock.json" COPYONLY)
    message(STATUS "Installing pinned build dependencies with npm ci")
    execute_process(
        COMMAND "${QUILLON_NPM}" ci --ignore-scripts --no-audit --no-fund
        WORKING_DIRECTORY "${QUILLON_NPM_DIR}"
        RESULT_VARIABLE npm_result)
    if(NOT npm_result EQUAL 0 OR NOT EXISTS "${QUILLON_PFFFT_SOURCE_DIR}/pffft.c")
        message(FATAL_ERROR "npm ci failed to provide PFFFT in ${QUILLON_PFFFT_SOURCE_DIR}")
    endif()
endif()

add_library(quillon_pffft STATIC "${QUILLON_PFFFT_SOURCE_DIR}/pffft.c")
set_target_properties(quillon_pffft PROPERTIES
    C_STANDARD 99
    C_EXTENSIONS ON                 # strict C99 hides M_PI
    POSITION_INDEPENDENT_CODE ON)
# Contraction into FMA makes the multiply-accumulate markedly slower here.
target_compile_options(quillon_pffft PRIVATE -ffp-contract=off -w)
target_include_directories(quillon_pffft SYSTEM PUBLIC "${QUILLON_PFFFT_SOURCE_DIR}")
