# Warnings silenced for one diagnostic in one file, each a false positive of
# the compiler named, checked by hand. With -Werror they would fail the build.

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # GCC 12 at -O3 (Release) follows libstdc++'s
    # operator+(const char*, std::string&&) into basic_string::_M_replace and
    # reports an overlapping memcpy of 2^63 bytes for
    # Record("S" + std::to_string(start) + " "): both strings are a few bytes
    # and distinct, so no copy overlaps (-Wrestrict, fixed in GCC 13).
    set_property(SOURCE ${PROJECT_SOURCE_DIR}/tests/platform/dshow/module/outputqueue_test.cpp
                 DIRECTORY ${PROJECT_SOURCE_DIR}/tests/platform/dshow/module
                 APPEND PROPERTY COMPILE_OPTIONS -Wno-restrict)
    # GCC 12 at -O3 reports "writing into a region of size 0" in
    # std::vector<uint8_t>::insert(end, p, p + n) on a vector that is empty or
    # must grow: on that path it moves the old elements (possibly none) into
    # freshly allocated storage of the new size, which never overflows
    # (-Wstringop-overflow, fixed in GCC 13).
    set_property(SOURCE ${PROJECT_SOURCE_DIR}/tests/tools/vqxmark/testfiles.cpp
                 DIRECTORY ${PROJECT_SOURCE_DIR}/tests/tools/vqxmark
                 APPEND PROPERTY COMPILE_OPTIONS -Wno-stringop-overflow)
endif()
