# Builds and runs consumer.cc against an installed msgdecode with the flags
# `pkg-config --static --cflags --libs msgdecode` gives, as a Makefile
# would (the library is an archive: --static adds the libraries it links):
#
#   cmake -DPREFIX=... -DLIBDIR=... -DCXX=... -DCXX_FLAGS=... -DLINK_FLAGS=...
#         -DWORK=... -DLISTING=... -DEXPECTED=... -P pkg_config_build.cmake
#
# LIBDIR is the library's folder in the prefix (CMAKE_INSTALL_LIBDIR: lib,
# or lib/<triplet> on Debian), msgdecode.pc in its pkgconfig folder.
find_program(PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
set(ENV{PKG_CONFIG_PATH} "${PREFIX}/${LIBDIR}/pkgconfig")
execute_process(COMMAND ${PKG_CONFIG} --static --cflags --libs msgdecode
                OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "pkg-config knows no msgdecode in ${PREFIX}")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS} ${LINK_FLAGS}")
file(MAKE_DIRECTORY ${WORK})
execute_process(
  COMMAND ${CXX} -std=c++17 ${cxx_flags} ${CMAKE_CURRENT_LIST_DIR}/consumer.cc
          ${flags} -o ${WORK}/consumer
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "consumer.cc did not build with: ${flags}")
endif()
execute_process(COMMAND ${WORK}/consumer ${LISTING} ${EXPECTED} ${WORK}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the consumer built with pkg-config failed")
endif()
