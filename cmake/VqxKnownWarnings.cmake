# Warnings silenced because the compiler named reports them falsely, checked by
# hand. With -Werror they would fail the build. Only GCC before 13 is
# exempted: a newer compiler that still reports them fails the build until
# someone has looked again. The product's own code is never exempted.

# vqx_targets_below(dir out): every compiled target defined in dir and the
# folders below it.
function(vqx_targets_below dir out)
    set(found "")
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
        get_target_property(type ${t} TYPE)
        if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
            list(APPEND found ${t})
        endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        vqx_targets_below(${sub} more)
        list(APPEND found ${more})
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13 AND VQX_BUILD_TESTS)
    # GCC 12 at -O3 (Release) follows libstdc++'s inlined containers and
    # strings into paths that cannot run, and reports them, wherever a test
    # builds its data that way:
    # - "writing into a region of size 0" (-Wstringop-overflow) for
    #   std::vector<uint8_t>::insert(end, p, p + n) on a vector that is empty or
    #   must grow, and for a store into a std::vector filled just before: the
    #   element is inside the allocation GCC itself names (a vector of 2 bytes,
    #   "at offset 2") only on the path where the vector has grown;
    # - an overlapping memcpy of 2^63 bytes (-Wrestrict) in
    #   basic_string::_M_replace for "S" + std::to_string(n) + " ": both strings
    #   are a few bytes and distinct.
    # Silenced for every test target rather than per file, so that moving test
    # code between files cannot bring them back.
    vqx_targets_below(${PROJECT_SOURCE_DIR}/tests test_targets)
    foreach(t IN LISTS test_targets)
        target_compile_options(${t} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-stringop-overflow -Wno-restrict>)
    endforeach()
endif()
