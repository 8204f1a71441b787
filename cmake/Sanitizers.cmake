# Sanitizer builds, each in a folder of its own (scripts/test-sanitizers.sh):
#   QUILLON_SANITIZE=address  AddressSanitizer and UndefinedBehaviorSanitizer, plus float-to-integer
#                             overflow, which GCC's "undefined" group leaves out;
#   QUILLON_SANITIZE=thread   ThreadSanitizer.
# Every target defined after this point is instrumented. The response generator comes before it:
# it only makes data, and instrumented it would slow every sanitizer build by minutes; under
# ThreadSanitizer the plug-in links a copy of it built with it (source/springgen).
set(QUILLON_SANITIZE "" CACHE STRING "Sanitizer build: empty, \"address\" (with undefined behaviour) or \"thread\"")

if(QUILLON_SANITIZE STREQUAL "address")
    set(quillon_sanitizer_flags -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all)
elseif(QUILLON_SANITIZE STREQUAL "thread")
    set(quillon_sanitizer_flags -fsanitize=thread)
elseif(QUILLON_SANITIZE)
    message(FATAL_ERROR "QUILLON_SANITIZE must be empty, address or thread, not \"${QUILLON_SANITIZE}\"")
endif()

if(quillon_sanitizer_flags)
    # Frame pointers and line tables make the reports readable at little cost.
    add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${quillon_sanitizer_flags};-fno-omit-frame-pointer;-g1>")
    add_link_options(${quillon_sanitizer_flags})
endif()
