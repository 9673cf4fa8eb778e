# Installation of the library for other programs: the header, the library,
# a CMake package and a pkg-config file, all in the component
# "development" (the Debian package libmsgdecode-dev).
#
#   <prefix>/include/msgdecode/msgdecode.h
#   <prefix>/lib/libmsgdecode.a            (libmsgdecode.so with
#                                           BUILD_SHARED_LIBS)
#   <prefix>/lib/cmake/msgdecode/          find_package(msgdecode) gives
#                                           the target msgdecode::msgdecode
#   <prefix>/lib/pkgconfig/msgdecode.pc    pkg-config --cflags --libs msgdecode
#
# Every path in the package files is relative to where they are installed,
# so a prefix can be moved or unpacked anywhere.
include(CMakePackageConfigHelpers)

set(msgdecode_cmake_dir lib/cmake/msgdecode)

install(TARGETS msgdecode_library EXPORT msgdecodeTargets
        ARCHIVE DESTINATION lib COMPONENT development
        LIBRARY DESTINATION lib COMPONENT development
        RUNTIME DESTINATION bin COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/src/library/msgdecode/msgdecode.h
        DESTINATION include/msgdecode COMPONENT development)
install(EXPORT msgdecodeTargets NAMESPACE msgdecode::
        DESTINATION ${msgdecode_cmake_dir} COMPONENT development)

# The library reads compressed listings through zlib, liblzma, libzstd and
# libbz2, which a program linking it links too: the package finds them
# first, so that their targets stand behind msgdecode::msgdecode.
file(WRITE ${PROJECT_BINARY_DIR}/msgdecodeConfig.cmake.in [=[
@PACKAGE_INIT@
include(CMakeFindDependencyMacro)
find_dependency(ZLIB)
find_dependency(LibLZMA)
find_dependency(zstd CONFIG)
find_dependency(BZip2)
include("${CMAKE_CURRENT_LIST_DIR}/msgdecodeTargets.cmake")
check_required_components(msgdecode)
]=])
configure_package_config_file(
  ${PROJECT_BINARY_DIR}/msgdecodeConfig.cmake.in
  ${PROJECT_BINARY_DIR}/msgdecodeConfig.cmake
  INSTALL_DESTINATION ${msgdecode_cmake_dir})
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/msgdecodeConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/msgdecodeConfig.cmake
              ${PROJECT_BINARY_DIR}/msgdecodeConfigVersion.cmake
        DESTINATION ${msgdecode_cmake_dir} COMPONENT development)

# The C++ run-time library comes with the C++ compiler that links the
# program; the library and the compression libraries it links are named
# (libbz2 has no pkg-config file of its own). The archive needs them in
# every program: `pkg-config --static --libs msgdecode` gives them.
file(WRITE ${PROJECT_BINARY_DIR}/msgdecode.pc [=[
prefix=${pcfiledir}/../..
libdir=${prefix}/lib
includedir=${prefix}/include

Name: msgdecode
Description: Decoder of listings of remote measuring platform messages
]=] "Version: ${PROJECT_VERSION}\n" [=[
Requires.private: zlib liblzma libzstd
Cflags: -I${includedir}
Libs: -L${libdir} -lmsgdecode
Libs.private: -lbz2
]=])
install(FILES ${PROJECT_BINARY_DIR}/msgdecode.pc
        DESTINATION lib/pkgconfig COMPONENT development)
