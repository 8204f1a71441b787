# The embedded resource table: pictures, then typefaces, then the spring responses.
# The bytes go in through an assembler .incbin table: ~65 MB of responses as C++ arrays
# would cost minutes of compile time per build.
include(${CMAKE_CURRENT_LIST_DIR}/ResponseCatalogue.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/ResourceTable.cmake)

set(QUILLON_FONT_REGULAR "/usr/share/fonts/truetype/freefont/FreeSans.ttf" CACHE FILEPATH "Regular sans typeface to embed")
set(QUILLON_FONT_BOLD "/usr/share/fonts/truetype/freefont/FreeSansBold.ttf" CACHE FILEPATH "Bold sans typeface to embed")

set(res_dir "${CMAKE_BINARY_DIR}/resources")
set(response_dir "${res_dir}/responses")
file(MAKE_DIRECTORY "${response_dir}")

set(resource_files "")
foreach(picture IN LISTS QUILLON_PICTURE_FILES)
    set(path "${CMAKE_SOURCE_DIR}/resources/images/${picture}")
    if(NOT EXISTS "${path}")
        # Keeps every resource name (and every response's position) stable; an empty
        # picture decodes to an invalid image, which the editor simply doesn't draw.
        message(WARNING "Missing picture ${path}; the editor will draw nothing for it")
        set(path "${res_dir}/placeholders/${picture}")
        file(WRITE "${path}" "")
    endif()
    list(APPEND resource_files "${path}")
endforeach()

foreach(pair "${QUILLON_FONT_REGULAR}|helveticawebfont.ttf" "${QUILLON_FONT_BOLD}|helvetica_bold.ttf")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 from)
    list(GET pair 1 to)
    if(NOT EXISTS "${from}")
        message(FATAL_ERROR "Typeface ${from} not found (Debian package fonts-freefont-ttf)")
    endif()
    configure_file("${from}" "${res_dir}/${to}" COPYONLY)
    list(APPEND resource_files "${res_dir}/${to}")
endforeach()

set(response_paths "")
foreach(name IN LISTS QUILLON_RESPONSE_FILES)
    list(APPEND response_paths "${response_dir}/${name}")
endforeach()
add_custom_command(
    OUTPUT ${response_paths}
    COMMAND quillon-springgen "${response_dir}"
    DEPENDS quillon-springgen
    COMMENT "Synthesising the spring responses"
    VERBATIM)
add_custom_target(quillon_responses DEPENDS ${response_paths})
list(APPEND resource_files ${response_paths})

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT MSVC)
    quillon_add_resource_table(quillon_resources "${res_dir}/table" ${resource_files})
else()
    # No GNU assembler (MSVC): JUCE's own generator gives the same names, order and API.
    juce_add_binary_data(quillon_resources HEADER_NAME BinaryData.h NAMESPACE BinaryData SOURCES ${resource_files})
    set_target_properties(quillon_resources PROPERTIES POSITION_INDEPENDENT_CODE ON)
endif()
add_dependencies(quillon_resources quillon_responses)
