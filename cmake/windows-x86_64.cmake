# 64-bit Windows console build (cmake --preset windows-x64).
set(MSGDECODE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
# The 64-bit wine loader, called directly: through /usr/bin/wine the 32-bit
# loader starts first and hands a 64-bit program on to this one.
set(MSGDECODE_WINE_LOADER /usr/lib/wine/wine64)
include(${CMAKE_CURRENT_LIST_DIR}/windows-toolchain.cmake)
