# What the two Windows toolchain files share: a native Windows console
# program built on Debian with the MinGW-w64 cross compilers and run under
# wine for the tests. The including file sets MSGDECODE_MINGW_TRIPLE, the
# processor and MSGDECODE_WINE_LOADER first.
#
# The -posix compilers are the ones whose C++ runtime has the standard
# threads GoogleTest needs; the plain names are the win32-thread ones.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${MSGDECODE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MSGDECODE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MSGDECODE_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MSGDECODE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Linked statically: the program is one exe that runs on a bare system,
# with no C++ runtime or thread library DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Test programs and gtest_discover_tests run through wine, each build folder
# with its own wine prefix (see wine-run.sh).
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${MSGDECODE_WINE_LOADER}
    ${CMAKE_BINARY_DIR}/wineprefix)
