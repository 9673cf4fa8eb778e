# Installation of the library for other programs: the header, the library,
# a CMake package and a pkg-config file, all in the component
# "development" (the Debian package libmsgdecode-dev).
#
#   <prefix>/include/msgdecode/msgdecode.h
#   <prefix>/<libdir>/libmsgdecode.a       (libmsgdecode.so with
#                                           BUILD_SHARED_LIBS)
#   <prefix>/<libdir>/cmake/msgdecode/     find_package(msgdecode) gives
#                                           the target msgdecode::msgdecode
#   <prefix>/<libdir>/pkgconfig/msgdecode.pc
#                                          pkg-config --cflags --libs msgdecode
#
# <libdir> is CMAKE_INSTALL_LIBDIR: on Debian the multiarch folder
# lib/<triplet> (lib/x86_64-linux-gnu), whatever the prefix, so that the
# packages (which CPack installs under /usr from this same build) put the
# library where Debian's compilers, pkg-config and find_package look, and a
# plain `cmake --install --prefix P` gives the same tree under P; elsewhere
# lib. -DCMAKE_INSTALL_LIBDIR=lib at configure time chooses another.
#
# Every path in the package files is relative to where they are installed,
# so a prefix can be moved or unpacked anywhere.
include(CMakePackageConfigHelpers)

# GNUInstallDirs gives lib/<triplet> on Debian only for the prefix /usr; the
# triplet is dpkg's (the host of a cross build), else the compiler's.
if(NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR})
  set(msgdecode_multiarch "")
  find_program(MSGDECODE_DPKG_ARCHITECTURE dpkg-architecture)
  mark_as_advanced(MSGDECODE_DPKG_ARCHITECTURE)
  if(MSGDECODE_DPKG_ARCHITECTURE)
    execute_process(COMMAND ${MSGDECODE_DPKG_ARCHITECTURE} -qDEB_HOST_MULTIARCH
                    OUTPUT_VARIABLE msgdecode_multiarch
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT msgdecode_multiarch AND EXISTS /etc/debian_version)
    set(msgdecode_multiarch "${CMAKE_LIBRARY_ARCHITECTURE}")
  endif()
  if(msgdecode_multiarch)
    set(CMAKE_INSTALL_LIBDIR lib/${msgdecode_multiarch} CACHE PATH
        "Object code libraries (lib/<multiarch triplet> on Debian)")
  endif()
endif()
include(GNUInstallDirs)

set(msgdecode_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/msgdecode)
set(msgdecode_pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS msgdecode_library EXPORT msgdecodeTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/src/library/msgdecode/msgdecode.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/msgdecode
        COMPONENT development)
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
# every program: `pkg-config --static --libs msgdecode` gives them. The
# prefix is the folder the pkgconfig folder is in, as many levels up as
# <libdir>/pkgconfig is deep (${pcfiledir}/../../.. for
# lib/x86_64-linux-gnu/pkgconfig).
file(RELATIVE_PATH msgdecode_pc_prefix /${msgdecode_pkgconfig_dir} /)
string(REGEX REPLACE "/$" "" msgdecode_pc_prefix "${msgdecode_pc_prefix}")
file(RELATIVE_PATH msgdecode_pc_libdir / /${CMAKE_INSTALL_LIBDIR})
file(RELATIVE_PATH msgdecode_pc_includedir / /${CMAKE_INSTALL_INCLUDEDIR})
file(WRITE ${PROJECT_BINARY_DIR}/msgdecode.pc
"prefix=\${pcfiledir}/${msgdecode_pc_prefix}
libdir=\${prefix}/${msgdecode_pc_libdir}
includedir=\${prefix}/${msgdecode_pc_includedir}
" [=[

Name: msgdecode
Description: Decoder of listings of remote measuring platform messages
]=] "Version: ${PROJECT_VERSION}\n" [=[
Requires.private: zlib liblzma libzstd
Cflags: -I${includedir}
Libs: -L${libdir} -lmsgdecode
Libs.private: -lbz2
]=])
install(FILES ${PROJECT_BINARY_DIR}/msgdecode.pc
        DESTINATION ${msgdecode_pkgconfig_dir} COMPONENT development)
