# Installation of the documents beside the programs, and the packages: two
# Debian packages on Linux, a zip on Windows.
#
#   cmake --workflow --preset package     (or: cpack --preset deb after a
#                                          release build)
#
# gives, in build/release/package/, msgdecode_<version>_<arch>.deb (the
# component "programs") with /usr/bin/msgdecode, /usr/bin/msgdecode-explain,
# their manual pages /usr/share/man/man1/msgdecode.1 and msgdecode-explain.1,
# the format reference /usr/share/doc/msgdecode/format.md and the licence
# /usr/share/doc/msgdecode/LICENSE; and libmsgdecode-dev_<version>_<arch>.deb
# (the component "development", cmake/library_install.cmake) with the
# header /usr/include/msgdecode/msgdecode.h, /usr/lib/libmsgdecode.a, the
# CMake package /usr/lib/cmake/msgdecode/, /usr/lib/pkgconfig/msgdecode.pc
# and the licence in /usr/share/doc/libmsgdecode-dev.
#
#   cmake --workflow --preset windows-x86 (or windows-x64)
#
# gives build/windows-x86/package/msgdecode-<version>-win32.zip (-win64.zip
# from windows-x64): one folder of that name holding msgdecode.exe,
# msgdecode-explain.exe, README.txt, the manual pages as plain text
# (msgdecode.txt, msgdecode-explain.txt), the format reference (format.txt)
# and LICENSE.txt. The documents are the same text files as on Linux, named
# so that a double click opens them.

set(CPACK_PACKAGE_NAME msgdecode)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "msgdecode maintainers")
set(CPACK_PACKAGE_CONTACT "msgdecode maintainers <maintainers@msgdecode.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "batch decoder for listings of remote measuring platform messages")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)

set(msgdecode_manual_pages msgdecode msgdecode-explain)
# msgdecode-batch: its manual page goes beside the others (the program
# itself is installed with the component programs, CMakeLists.txt), as
# /usr/share/man/man1/msgdecode-batch.1 and msgdecode-batch.txt in the zips.
list(APPEND msgdecode_manual_pages msgdecode-batch)

if(WIN32)
  # The manual pages rendered as plain text (no overstrikes, no escape
  # sequences, no hyphenated words) for readers without a man command.
  find_program(MSGDECODE_GROFF groff)
  if(NOT MSGDECODE_GROFF)
    message(FATAL_ERROR "groff renders the manual pages for the Windows zip: "
            "install groff-base (scripts/install-dependencies.sh)")
  endif()
  set(manual_texts "")
  foreach(page ${msgdecode_manual_pages})
    set(text ${PROJECT_BINARY_DIR}/${page}.txt)
    add_custom_command(
      OUTPUT ${text}
      COMMAND ${MSGDECODE_GROFF} -man -Tascii -P-cbou -rHY=0 -ww
              ${PROJECT_SOURCE_DIR}/docs/${page}.1 > ${text}
      DEPENDS ${PROJECT_SOURCE_DIR}/docs/${page}.1
      COMMENT "Rendering the manual page ${page}.1 as plain text"
      VERBATIM)
    list(APPEND manual_texts ${text})
  endforeach()
  add_custom_target(msgdecode_manual_texts ALL DEPENDS ${manual_texts})

  install(FILES ${manual_texts} DESTINATION . COMPONENT programs)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION . RENAME README.txt
          COMPONENT programs)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/format.md DESTINATION .
          RENAME format.txt COMPONENT programs)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .
          RENAME LICENSE.txt COMPONENT programs)

  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_PACKAGE_FILE_NAME msgdecode-${PROJECT_VERSION}-win64)
  else()
    set(CPACK_PACKAGE_FILE_NAME msgdecode-${PROJECT_VERSION}-win32)
  endif()
  include(CPack)
  return()
endif()

foreach(page ${msgdecode_manual_pages})
  install(FILES ${PROJECT_SOURCE_DIR}/docs/${page}.1 DESTINATION share/man/man1
          COMPONENT programs)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/docs/format.md
              ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION share/doc/msgdecode COMPONENT programs)
install(FILES ${PROJECT_SOURCE_DIR}/docs/library.md
              ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION share/doc/libmsgdecode-dev COMPONENT development)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_DESCRIPTION
    "msgdecode reads a text listing of messages received from remote measuring
platforms, finds every five-line message block among lines of any other
kind, checks the block's shape column by column, decodes its sixteen 16-bit
sensor words (sign, decimal scale, magnitude) and writes one fixed-column
line of 186 characters per message to a decoded table. It has no options,
prints nothing while it works and runs unattended on archives of any size.
msgdecode-explain reads a listing the same way and reports why each header
line that gives no decoded message was passed over.")

# One package per component: msgdecode (the programs, under the project's
# own name) and libmsgdecode-dev (the library for other programs).
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME msgdecode)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libmsgdecode-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "C++ library of the msgdecode decoder, with its header
The header msgdecode/msgdecode.h and the static library libmsgdecode.a:
read a listing message by message with the values exactly as msgdecode
decodes them, write msgdecode's table, get msgdecode-explain's account of
the header lines that give no message. Found by CMake's
find_package(msgdecode) as msgdecode::msgdecode and by pkg-config as
msgdecode.")
# A static C++ library: programs built with it need the C and C++ run-time
# development files the compiler brings, and the compression libraries'
# (the CMake package and msgdecode.pc find them).
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "libc6-dev, libstdc++-dev, zlib1g-dev, liblzma-dev, libzstd-dev, libbz2-dev")

# dpkg-shlibdeps (from dpkg-dev) works out the exact library versions the
# binary needs; without it the package names the C and C++ run-time
# libraries every build of the program links against.
find_program(MSGDECODE_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(MSGDECODE_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()

# The Python module (python/), when the build made it: the package
# python3-msgdecode with /usr/lib/python3/dist-packages/msgdecode, for the
# Python version it was built for.
if(TARGET msgdecode_python_core)
  list(APPEND CPACK_COMPONENTS_ALL python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-msgdecode)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION
      "Python module of the msgdecode decoder: listings as pandas DataFrames
The module msgdecode decodes listings of remote measuring platform messages
into pandas DataFrames (the values exactly as msgdecode decodes them), reads
and writes msgdecode's table, gives msgdecode-explain's report, draws the
decoded values with matplotlib (python3 -m msgdecode plot|summary) and
decodes archives of listings on a Dask cluster (msgdecode.dask).")
  set(python_abi "${MSGDECODE_PYTHON_MAJOR}.${MSGDECODE_PYTHON_MINOR}")
  math(EXPR python_next "${MSGDECODE_PYTHON_MINOR} + 1")
  set(python_depends
      "python3 (>= ${python_abi}), python3 (<< ${MSGDECODE_PYTHON_MAJOR}.${python_next}), python3-numpy, python3-pandas")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "python3-matplotlib, python3-distributed")
  if(MSGDECODE_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "${python_depends}")
  else()
    set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
        "${python_depends}, libc6, libstdc++6, libgcc-s1, zlib1g, liblzma5, libzstd1, libbz2-1.0")
  endif()
endif()

include(CPack)
