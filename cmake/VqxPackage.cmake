# What ships: version resources of the shipped binaries, the install tree and
# the zip CPack makes from it.
#
# The shipped binaries are the build's own (RelWithDebInfo: -O2, NDEBUG, the
# code the tests ran), stripped on install; their debug information stays in
# the build tree's bin/.

set(VQX_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/cmake/vqxversion.h.in ${VQX_GENERATED_DIR}/vqxversion.h @ONLY)

# vqx_add_version_resource(target FILE name DESCRIPTION text): gives the
# target a VERSIONINFO resource made from cmake/versioninfo.rc.in.
function(vqx_add_version_resource target)
    cmake_parse_arguments(V "" "FILE;DESCRIPTION" "" ${ARGN})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
        set(VQX_RC_FILETYPE VFT_APP)
    else()
        set(VQX_RC_FILETYPE VFT_DLL)
    endif()
    set(VQX_RC_FILENAME ${V_FILE})
    set(VQX_RC_DESCRIPTION ${V_DESCRIPTION})
    get_filename_component(VQX_RC_INTERNALNAME ${V_FILE} NAME_WE)
    set(rc ${VQX_GENERATED_DIR}/${target}.version.rc)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/versioninfo.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
endfunction()

vqx_add_version_resource(VqxChangeDetection FILE VqxChangeDetection.dll
    DESCRIPTION "Velotra ChangeDetection and Signal Adapter DirectShow filters")
vqx_add_version_resource(VqxComponents FILE VqxComponents.dll
    DESCRIPTION "Velotra framework components: memory allocator and stream description")
if(TARGET vqxmark)
    vqx_add_version_resource(vqxmark FILE vqxmark.exe
        DESCRIPTION "Velotra ChangeDetection command-line marker")
    target_include_directories(vqxmark PRIVATE ${VQX_GENERATED_DIR})
endif()

# The install tree: binaries, README and the two registration scripts in one
# folder, the header in include/, the example in examples/. Installing strips
# the binaries whether or not --strip is given. strip writes a PE time stamp
# of its own, the current time unless SOURCE_DATE_EPOCH says otherwise: 0, as
# the linker leaves it.
install(CODE [[
set(CMAKE_INSTALL_DO_STRIP TRUE)
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    set(ENV{SOURCE_DATE_EPOCH} 0)
endif()
]])
set(VQX_SHIPPED_TARGETS VqxComponents VqxChangeDetection)
if(TARGET vqxmark)
    list(APPEND VQX_SHIPPED_TARGETS vqxmark)
endif()
install(TARGETS ${VQX_SHIPPED_TARGETS} RUNTIME DESTINATION . LIBRARY DESTINATION .)
foreach(script install uninstall)
    # cmd reads its scripts best with Windows line ends.
    configure_file(${PROJECT_SOURCE_DIR}/packaging/${script}.cmd.in
                   ${VQX_GENERATED_DIR}/${script}.cmd @ONLY NEWLINE_STYLE CRLF)
    install(PROGRAMS ${VQX_GENERATED_DIR}/${script}.cmd DESTINATION .)
endforeach()
# The user's README (the build's README.md is for developers), written for
# Notepad with Windows line ends.
set(PACKAGE_FOLDER ${PROJECT_NAME}-${PROJECT_VERSION}-win64)
configure_file(${PROJECT_SOURCE_DIR}/packaging/README.txt.in ${VQX_GENERATED_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${VQX_GENERATED_DIR}/README.txt ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION .)
# The kit for application developers: the framework's header, the very file
# the build compiles against, and the example with its CMake file.
install(FILES ${PROJECT_SOURCE_DIR}/interfaces/vqxinterfaces.h DESTINATION include)
install(FILES ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt ${PROJECT_SOURCE_DIR}/examples/listchanges.cpp
        DESTINATION examples)

# cmake --build --preset mingw64 --target package -> VqxChangeDetection-<version>-win64.zip
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR Velotra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME win64)
set(CPACK_PACKAGE_FILE_NAME ${PACKAGE_FOLDER})
set(CPACK_STRIP_FILES TRUE)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)

# cmake --build --preset mingw64 --target msi -> VqxChangeDetection-<version>-win64.msi, the same
# files less the two scripts, installed with registration, PATH entry and upgrades
# (packaging/msi/). Needs wixl and msibuild (Debian's wixl and msitools).
find_program(VQX_WIXL wixl)
find_program(VQX_MSIBUILD msibuild)
find_program(VQX_MSIDUMP msidump)
if(VQX_WIXL AND VQX_MSIBUILD AND VQX_MSIDUMP)
    set(VQX_MSI ${CPACK_PACKAGE_DIRECTORY}/${PACKAGE_FOLDER}.msi)
    add_custom_target(msi
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CPACK_PACKAGE_DIRECTORY}
        COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/msi/build-msi.sh ${PROJECT_BINARY_DIR} ${PROJECT_VERSION} ${VQX_MSI}
        BYPRODUCTS ${VQX_MSI}
        COMMENT "Building ${PACKAGE_FOLDER}.msi"
        VERBATIM)
    add_dependencies(msi ${VQX_SHIPPED_TARGETS})
endif()

# The package test runs the unpacked zip under Wine.
if(VQX_BUILD_TESTS AND CMAKE_CROSSCOMPILING AND TARGET vqxmark)
    add_subdirectory(${PROJECT_SOURCE_DIR}/tests/package ${PROJECT_BINARY_DIR}/tests/package)
endif()
