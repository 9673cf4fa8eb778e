# 32-bit Windows console build (cmake --preset windows-x86). The processor
# name makes CMakeLists.txt add -msse2 -mfpmath=sse: the default x87 code
# would round float and double results in a wider format.
set(MSGDECODE_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR i686)
# The 32-bit wine loader itself; /usr/bin/wine is a script in front of it.
set(MSGDECODE_WINE_LOADER /usr/lib/wine/wine)
include(${CMAKE_CURRENT_LIST_DIR}/windows-toolchain.cmake)
