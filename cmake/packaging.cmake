# Installation of the documents beside the programs, and the packages: three
# Debian packages on Linux, a zip on Windows.
#
#   cmake --workflow --preset package     (or: cpack --preset deb after a
#                                          release build)
#
# gives, in build/release/package/, msgdecode_<version>-<revision>_<arch>.deb
# (the component "programs") with the programs in /usr/bin, every manual
# page of docs/ (*.1) gzip'd in /usr/share/man/man1, the format reference
# /usr/share/doc/msgdecode/format.md.gz; libmsgdecode-dev_..._<arch>.deb (the
# component "development", cmake/library_install.cmake) with the header
# /usr/include/msgdecode/msgdecode.h and, in the multiarch folder
# /usr/lib/<triplet>, libmsgdecode.a, the CMake package cmake/msgdecode/ and
# pkgconfig/msgdecode.pc; and python3-msgdecode_..._<arch>.deb (the
# component "python", python/CMakeLists.txt) when the build made the Python
# module. Each package's /usr/share/doc/<package> holds its document of
# docs/ (format.md.gz, library.md.gz, python.md.gz), the licence as
# Debian's machine-readable copyright file and the package's changelog
# (changelog.Debian.gz, from cmake/debian/changelog, whose latest entry
# gives the Debian revision). `cmake --install` puts the same files under
# its prefix.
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
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)

# Every manual page of docs/: a new program's page is installed (and
# rendered for the zip) without being named here.
file(GLOB msgdecode_manual_pages CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/docs/*.1)

if(WIN32)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
      "batch decoder for listings of remote measuring platform messages")
  # The manual pages rendered as plain text (no overstrikes, no escape
  # sequences, no hyphenated words) for readers without a man command.
  find_program(MSGDECODE_GROFF groff)
  if(NOT MSGDECODE_GROFF)
    message(FATAL_ERROR "groff renders the manual pages for the Windows zip: "
            "install groff-base (scripts/install-dependencies.sh)")
  endif()
  set(manual_texts "")
  foreach(source ${msgdecode_manual_pages})
    get_filename_component(page ${source} NAME_WE)
    set(text ${PROJECT_BINARY_DIR}/${page}.txt)
    add_custom_command(
      OUTPUT ${text}
      COMMAND ${MSGDECODE_GROFF} -man -Tascii -P-cbou -rHY=0 -ww
              ${source} > ${text}
      DEPENDS ${source}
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

# Files compressed as Debian compresses them: gzip -9n, no name and no date
# in the header, so that the same source gives the same bytes.
find_program(MSGDECODE_GZIP gzip REQUIRED)
function(msgdecode_gzip source compressed)
  get_filename_component(folder ${compressed} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND ${MSGDECODE_GZIP} -9n -c ${source} > ${compressed}
    DEPENDS ${source}
    COMMENT "Compressing ${source}"
    VERBATIM)
endfunction()

set(manual_pages "")
foreach(source ${msgdecode_manual_pages})
  get_filename_component(name ${source} NAME)
  msgdecode_gzip(${source} ${PROJECT_BINARY_DIR}/man/man1/${name}.gz)
  list(APPEND manual_pages ${PROJECT_BINARY_DIR}/man/man1/${name}.gz)
endforeach()

# The packages' changelog: the latest entry is for the project's version and
# gives the Debian revision of the packages.
set(msgdecode_changelog ${PROJECT_SOURCE_DIR}/cmake/debian/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${msgdecode_changelog})
file(STRINGS ${msgdecode_changelog} latest_entry LIMIT_COUNT 1)
if(NOT latest_entry MATCHES "^msgdecode \\(([^ ()]+)-([A-Za-z0-9.+~]+)\\) ")
  message(FATAL_ERROR "cmake/debian/changelog does not begin with an entry "
          "\"msgdecode (<version>-<revision>) ...\": ${latest_entry}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "cmake/debian/changelog's latest entry is for "
          "${CMAKE_MATCH_1}: add one for ${PROJECT_VERSION}")
endif()
set(CPACK_DEBIAN_PACKAGE_RELEASE ${CMAKE_MATCH_2})
msgdecode_gzip(${msgdecode_changelog}
               ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz)

add_custom_target(msgdecode_compressed_pages ALL DEPENDS
                  ${manual_pages} ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz)

# The licence as Debian's machine-readable copyright file: the holder from
# LICENSE's copyright line, the terms as LICENSE words them. LICENSE is the
# MIT License, which the copyright format names Expat.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
if(NOT licence MATCHES "^MIT License\n" OR
   NOT licence MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(Permission is hereby granted[^\n]*\n.*)$")
  message(FATAL_ERROR "LICENSE is no longer the MIT License with one copyright "
          "line: cmake/packaging.cmake writes the Debian copyright file from it")
endif()
set(holder "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" terms)
string(REGEX REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REGEX REPLACE "\n" "\n " terms "${terms}")
file(WRITE ${PROJECT_BINARY_DIR}/debian/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: msgdecode
Upstream-Contact: ${CPACK_PACKAGE_CONTACT}

Files: *
Copyright: ${holder}
License: Expat
Comment: LICENSE in the source names these terms the MIT License.

License: Expat
 ${terms}
")

# lintian's one tag that does not fit these packages, with the reason.
file(WRITE ${PROJECT_BINARY_DIR}/debian/lintian-overrides
"# Made and handed out by the msgdecode project, not uploaded to Debian's
# archive: the first changelog entry has no intent-to-package bug to close.
initial-upload-closes-no-bugs
")

# One package per component, each with its own documents folder
# share/doc/<package>: the copyright file, the changelog and the component's
# documents, gzip'd as Debian's policy asks of documents that are not small
# (all of docs/*.md are over 4 kB) -- and lintian's overrides.
#
#   msgdecode_package_documents(COMPONENT PACKAGE [DOCUMENT...])
function(msgdecode_package_documents component package)
  set(documents "")
  foreach(source ${ARGN})
    get_filename_component(name ${source} NAME)
    set(compressed ${PROJECT_BINARY_DIR}/debian/${package}/${name}.gz)
    msgdecode_gzip(${source} ${compressed})
    list(APPEND documents ${compressed})
  endforeach()
  add_custom_target(msgdecode_documents_${component} ALL DEPENDS ${documents})
  install(FILES ${PROJECT_BINARY_DIR}/debian/copyright
                ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz ${documents}
          DESTINATION share/doc/${package} COMPONENT ${component})
  install(FILES ${PROJECT_BINARY_DIR}/debian/lintian-overrides
          DESTINATION share/lintian/overrides RENAME ${package}
          COMPONENT ${component})
endfunction()

install(FILES ${manual_pages} DESTINATION share/man/man1 COMPONENT programs)
msgdecode_package_documents(programs msgdecode
                            ${PROJECT_SOURCE_DIR}/docs/format.md)
msgdecode_package_documents(development libmsgdecode-dev
                            ${PROJECT_SOURCE_DIR}/docs/library.md)

# The programs and the library stripped as Debian strips them, every program
# of the component (the install(TARGETS) before this file) included.
include(${CMAKE_CURRENT_LIST_DIR}/install_strip.cmake)
msgdecode_strip_installed(programs)
msgdecode_strip_installed(development)

set(CPACK_GENERATOR DEB)

# Each package's Description: its summary line, then its long description.
# (CPack would put CPACK_PACKAGE_DESCRIPTION_SUMMARY, when set, above every
# component's description: it is left unset.)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME msgdecode)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION
    "batch decoder for listings of remote measuring platform messages
msgdecode reads a text listing of messages received from remote measuring
platforms, finds every five-line message block among lines of any other
kind, checks the block's shape column by column, decodes its sixteen 16-bit
sensor words (sign, decimal scale, magnitude) and writes one fixed-column
line of 186 characters per message to a decoded table. It has no options,
prints nothing while it works and runs unattended on archives of any size.
msgdecode-explain reads a listing the same way and reports why each header
line that gives no decoded message was passed over. msgdecode-batch decodes
many listings at once, compressed ones included, with the options and
diagnostics of the shell's own tools, each table byte for byte msgdecode's.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libmsgdecode-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SOURCE msgdecode)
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
# (the CMake package and msgdecode.pc find them). The C++ run-time's
# package is the one of the libstdc++ this build compiled against (the
# library needs its version or a later one), named before the virtual
# package any libstdc++-N-dev provides.
set(libstdcxx_dev libstdc++-dev)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.so
                OUTPUT_VARIABLE libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET)
if(IS_ABSOLUTE "${libstdcxx}")
  execute_process(COMMAND dpkg-query -S "${libstdcxx}"
                  OUTPUT_VARIABLE owner OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE status ERROR_QUIET)
  if(status EQUAL 0 AND owner MATCHES "^(libstdc\\+\\+-[0-9]+-dev)[:,]")
    set(libstdcxx_dev "${CMAKE_MATCH_1} | libstdc++-dev")
  endif()
endif()
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "libc6-dev, ${libstdcxx_dev}, zlib1g-dev, liblzma-dev, libzstd-dev, libbz2-dev")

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
# python3-msgdecode with /usr/lib/python3/dist-packages/msgdecode and its
# metadata msgdecode-<version>.dist-info, for the Python version it was
# built for.
if(TARGET msgdecode_python_core)
  msgdecode_package_documents(python python3-msgdecode
                              ${PROJECT_SOURCE_DIR}/docs/python.md)
  list(APPEND CPACK_COMPONENTS_ALL python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-msgdecode)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SOURCE msgdecode)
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
  # msgdecode.dask draws its progress bar with tqdm when it is installed.
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-tqdm")
  if(MSGDECODE_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "${python_depends}")
  else()
    set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
        "${python_depends}, libc6, libstdc++6, libgcc-s1, zlib1g, liblzma5, libzstd1, libbz2-1.0")
  endif()
endif()

include(CPack)
