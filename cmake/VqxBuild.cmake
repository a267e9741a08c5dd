# Compiler and linker settings shared by every target.

add_compile_options(-Wall -Wextra)
# Warnings fail the build in every build type; a compiler newer than the one
# the tree is checked with may need -DVQX_WARNINGS_AS_ERRORS=OFF until fixed.
option(VQX_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" ON)
if(VQX_WARNINGS_AS_ERRORS)
    add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-Werror>)
endif()

# The same commit gives the same shipped binaries wherever it is cloned: the
# source locations that diagnostics record (__FILE__) name files relative to
# the repository (vqxbaseclasses/register/vqxregister.cpp), headers reached
# through the build tree relative to it, and the linker writes no time stamp
# into the PE header. Debug information keeps absolute paths, so a debugger
# finds the sources; it is stripped from what ships.
add_compile_options(
    $<$<COMPILE_LANGUAGE:C,CXX>:-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=>
    $<$<COMPILE_LANGUAGE:C,CXX>:-fmacro-prefix-map=${PROJECT_BINARY_DIR}/=build/>)
add_link_options(-Wl,--no-insert-timestamp)
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                        _WIN32_WINNT=0x0A00 WINVER=0x0A00 NTDDI_VERSION=0x0A000000)

# Static runtime: no libgcc, libstdc++ or winpthread DLL beside our binaries.
add_link_options(-static -static-libgcc -static-libstdc++)

# Boost and GSL are header-only here. The cross compiler must not see the
# host's /usr/include (glibc headers clash with mingw's), so the two trees are
# handed over through a directory of symlinks.
set(VQX_XINCLUDE ${CMAKE_BINARY_DIR}/xinclude)
if(CMAKE_CROSSCOMPILING)
    file(MAKE_DIRECTORY ${VQX_XINCLUDE})
    foreach(lib boost gsl)
        if(NOT EXISTS ${VQX_XINCLUDE}/${lib})
            file(CREATE_LINK /usr/include/${lib} ${VQX_XINCLUDE}/${lib} SYMBOLIC)
        endif()
    endforeach()
endif()

add_library(vqx_thirdparty INTERFACE)
if(CMAKE_CROSSCOMPILING)
    target_include_directories(vqx_thirdparty SYSTEM INTERFACE ${VQX_XINCLUDE})
endif()

# Binaries land in one folder so that tests and tools find the DLLs beside them.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
