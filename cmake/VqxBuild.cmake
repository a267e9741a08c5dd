# Compiler and linker settings shared by every target.

add_compile_options(-Wall -Wextra)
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
