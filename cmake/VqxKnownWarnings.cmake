# Warnings silenced for one diagnostic in one file, each a false positive of
# the compiler named, checked by hand. With -Werror they would fail the build.
# Only GCC before 13 is exempted: a newer compiler that still reports them fails the
# build until someone has looked again.

# vqx_silence_warning(TARGET target FILE source OPTION -Wno-...): the option
# for that source as the target compiles it (nothing if the target is not
# part of this build).
function(vqx_silence_warning)
    cmake_parse_arguments(S "" "TARGET;FILE;OPTION" "" ${ARGN})
    if(TARGET ${S_TARGET})
        set_property(SOURCE ${PROJECT_SOURCE_DIR}/${S_FILE} TARGET_DIRECTORY ${S_TARGET}
                     APPEND PROPERTY COMPILE_OPTIONS ${S_OPTION})
    endif()
endfunction()

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # GCC 12 at -O3 (Release) follows libstdc++'s
    # operator+(const char*, std::string&&) into basic_string::_M_replace and
    # reports an overlapping memcpy of 2^63 bytes for
    # Record("S" + std::to_string(start) + " "): both strings are a few bytes
    # and distinct, so no copy overlaps (-Wrestrict).
    vqx_silence_warning(TARGET dshow_module_tests FILE tests/platform/dshow/module/outputqueue_test.cpp
                        OPTION -Wno-restrict)
    # GCC 12 at -O3 reports "writing into a region of size 0" in
    # std::vector<uint8_t>::insert(end, p, p + n) on a vector that is empty or
    # must grow: on that path it moves the old elements (possibly none) into
    # freshly allocated storage of the new size, which never overflows
    # (-Wstringop-overflow). Both test programs compile the file.
    foreach(t vqxmark_tests vqxmark_unregistered_tests)
        vqx_silence_warning(TARGET ${t} FILE tests/tools/vqxmark/testfiles.cpp OPTION -Wno-stringop-overflow)
    endforeach()
endif()
