# Cross build for 64-bit Windows with the mingw-w64 posix-thread compilers.
# Tests run through Wine; a native (MSYS2) build does not use this file.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VQX_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER   ${VQX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VQX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${VQX_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VQX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# ctest starts every test executable through this launcher, which gives it
# the build tree's private Wine prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
