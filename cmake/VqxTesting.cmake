# Test harness: GoogleTest built with the project's compiler, one test
# executable per library, and under cross compilation a private Wine prefix
# created and cleaned up by CTest fixtures.

if(EXISTS /usr/src/googletest/CMakeLists.txt AND NOT TARGET gtest)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    foreach(t gtest gtest_main gmock gmock_main)
        if(TARGET ${t})
            target_compile_options(${t} PRIVATE -w)
        endif()
    endforeach()
else()
    find_package(GTest REQUIRED)
endif()

set(VQX_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)

# DLLs the registration fixture registers, in order (added by the modules).
set_property(GLOBAL PROPERTY VQX_REGISTERED_DLLS "")

# vqx_add_test(NAME SOURCES ... [LIBS ...] [REGISTERED] [RESOURCE_LOCK lock...]
#              [PREFIX name [NULL_DISPLAY]] [ARGS arg...] [LABELS label...])
#   REGISTERED: the test needs VqxComponents.dll and VqxChangeDetection.dll
#   registered in the prefix.
#   PREFIX: under Wine the test runs in a prefix of its own
#   (<build>/wineprefix-<name>), for tests that change per-user or
#   per-machine settings which other test programs read. With REGISTERED the
#   DLLs are registered there.
#   NULL_DISPLAY: that prefix uses Wine's null display driver, so that
#   windows, dialogs and property frames work without an X server.
#   LIVE_AUDIO: the test runs beside a private PulseAudio with a pipe source
#   fed in real time (tests/support/live/live-audio), its prefix's audio
#   driver set to pulse; skipped (exit 77) where no server can start. Needs
#   PREFIX; it runs alone (RUN_SERIAL), as real time does not share well.
#   Labelled "live": scripts/test-loaded.sh runs it again, whole, with
#   every core busy.
#   PROGRAM target ARGS arg...: a second run of a test program made by an
#   earlier vqx_add_test, with these arguments (no SOURCES then).
#   LABELS label...: CTest labels. "graph": the program runs graphs in the
#   platform's graph manager; scripts/test-loaded.sh runs its graph and stress
#   cases again with every core busy.
function(vqx_add_test name)
    cmake_parse_arguments(T "REGISTERED;NULL_DISPLAY;LIVE_AUDIO" "PREFIX;PROGRAM"
                          "SOURCES;LIBS;RESOURCE_LOCK;DEPENDS;ARGS;LABELS" ${ARGN})
    if(T_PROGRAM)
        set(program ${T_PROGRAM})
    else()
        set(program ${name})
        add_executable(${name} ${T_SOURCES})
        target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
        if(T_DEPENDS)
            add_dependencies(${name} ${T_DEPENDS})
        endif()
    endif()
    if(T_LIVE_AUDIO AND CMAKE_CROSSCOMPILING)
        # Each run gets a server of its own (a run may end it).
        add_test(NAME ${name}
                 COMMAND sh ${PROJECT_SOURCE_DIR}/tests/support/live/live-audio
                         sh ${PROJECT_SOURCE_DIR}/cmake/wine-run $<TARGET_FILE:${program}> ${T_ARGS}
                 WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    else()
        add_test(NAME ${name} COMMAND ${program} ${T_ARGS} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    endif()
    if(T_LIVE_AUDIO)
        # Alone: real time does not share the machine with other tests well.
        set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 RUN_SERIAL TRUE)
        list(APPEND T_LABELS live)
    endif()
    set(fixtures vqx_wineprefix)
    if(T_REGISTERED)
        list(APPEND fixtures vqx_registered)
    endif()
    if(CMAKE_CROSSCOMPILING AND T_PREFIX)
        set(own_prefix ${VQX_WINEPREFIX}-${T_PREFIX})
        set(fixture vqx_wineprefix_${T_PREFIX})
        set(prefix_tool ${PROJECT_SOURCE_DIR}/cmake/wine-prefix)
        set(setup_args "")
        if(T_NULL_DISPLAY)
            list(APPEND setup_args --null-display)
        endif()
        if(T_LIVE_AUDIO)
            list(APPEND setup_args --audio-pulse)
        endif()
        if(T_REGISTERED)
            # The modules have announced themselves: their directories come first.
            get_property(dlls GLOBAL PROPERTY VQX_REGISTERED_DLLS)
            foreach(t IN LISTS dlls)
                list(APPEND setup_args $<TARGET_FILE:${t}>)
            endforeach()
        endif()
        # Several test programs, also in other folders, may share the prefix:
        # one setup test for it, made by the first (if(TEST) sees only this
        # folder's tests, and two setups of one prefix at once break it).
        get_property(known_args GLOBAL PROPERTY VQX_PREFIX_SETUP_${T_PREFIX} SET)
        if(known_args)
            get_property(first_args GLOBAL PROPERTY VQX_PREFIX_SETUP_${T_PREFIX})
            if(NOT first_args STREQUAL "${setup_args}")
                message(FATAL_ERROR "vqx_add_test(${name}): prefix ${T_PREFIX} is already set up "
                                    "with other options (${first_args}); give it a prefix of its own")
            endif()
        else()
            set_property(GLOBAL PROPERTY VQX_PREFIX_SETUP_${T_PREFIX} "${setup_args}")
            add_test(NAME ${fixture}_setup COMMAND ${prefix_tool} setup ${own_prefix} ${setup_args})
            set_tests_properties(${fixture}_setup PROPERTIES FIXTURES_SETUP ${fixture})
            add_test(NAME ${fixture}_cleanup COMMAND ${prefix_tool} cleanup ${own_prefix})
            set_tests_properties(${fixture}_cleanup PROPERTIES FIXTURES_CLEANUP ${fixture})
        endif()
        set_tests_properties(${name} PROPERTIES
            FIXTURES_REQUIRED ${fixture}
            ENVIRONMENT "VQX_WINEPREFIX=${own_prefix}")
    elseif(CMAKE_CROSSCOMPILING)
        set_tests_properties(${name} PROPERTIES
            FIXTURES_REQUIRED "${fixtures}"
            ENVIRONMENT "VQX_WINEPREFIX=${VQX_WINEPREFIX}")
    elseif(T_REGISTERED)
        set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED vqx_registered)
    endif()
    if(T_RESOURCE_LOCK)
        set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${T_RESOURCE_LOCK}")
    endif()
    if(T_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT 900)
endfunction()

# Called once at the end of tests/CMakeLists.txt, after every module has
# announced itself with vqx_register_dll().
function(vqx_add_test_fixtures)
    get_property(dlls GLOBAL PROPERTY VQX_REGISTERED_DLLS)
    set(dll_paths "")
    foreach(t IN LISTS dlls)
        list(APPEND dll_paths $<TARGET_FILE:${t}>)
    endforeach()
    if(CMAKE_CROSSCOMPILING)
        set(prefix_tool ${PROJECT_SOURCE_DIR}/cmake/wine-prefix)
        add_test(NAME vqx_wineprefix_setup COMMAND ${prefix_tool} setup ${VQX_WINEPREFIX})
        set_tests_properties(vqx_wineprefix_setup PROPERTIES FIXTURES_SETUP vqx_wineprefix)
        add_test(NAME vqx_register_dlls COMMAND ${prefix_tool} setup ${VQX_WINEPREFIX} ${dll_paths})
        set_tests_properties(vqx_register_dlls PROPERTIES
            FIXTURES_SETUP vqx_registered FIXTURES_REQUIRED vqx_wineprefix)
        add_test(NAME vqx_wineprefix_cleanup COMMAND ${prefix_tool} cleanup ${VQX_WINEPREFIX})
        set_tests_properties(vqx_wineprefix_cleanup PROPERTIES FIXTURES_CLEANUP "vqx_wineprefix;vqx_registered")
    else()
        # Native Windows: the tests run directly and use the system's registry.
        add_test(NAME vqx_register_dlls COMMAND ${CMAKE_COMMAND}
                 "-DDLLS=${dll_paths}" -P ${PROJECT_SOURCE_DIR}/cmake/register-dlls.cmake)
        set_tests_properties(vqx_register_dlls PROPERTIES FIXTURES_SETUP vqx_registered)
    endif()
endfunction()

# vqx_register_dll(target): the test fixture registers this COM server.
function(vqx_register_dll target)
    set_property(GLOBAL APPEND PROPERTY VQX_REGISTERED_DLLS ${target})
endfunction()
