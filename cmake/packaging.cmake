# Installation of the manual page and the format reference, and the Debian
# package.
#
#   cmake --workflow --preset package     (or: cpack --preset deb after a
#                                          release build)
#
# gives build/release/package/msgdecode_<version>_<arch>.deb with
# /usr/bin/msgdecode, /usr/bin/msgdecode-explain, their manual pages
# /usr/share/man/man1/msgdecode.1 and msgdecode-explain.1, and the format
# reference /usr/share/doc/msgdecode/format.md.

install(FILES ${PROJECT_SOURCE_DIR}/docs/msgdecode.1
              ${PROJECT_SOURCE_DIR}/docs/msgdecode-explain.1
        DESTINATION share/man/man1)
install(FILES ${PROJECT_SOURCE_DIR}/docs/format.md
        DESTINATION share/doc/msgdecode)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME msgdecode)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "msgdecode maintainers")
set(CPACK_PACKAGE_CONTACT "msgdecode maintainers <maintainers@msgdecode.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "batch decoder for listings of remote measuring platform messages")
set(CPACK_PACKAGE_DESCRIPTION
    "msgdecode reads a text listing of messages received from remote measuring
platforms, finds every five-line message block among lines of any other
kind, checks the block's shape column by column, decodes its sixteen 16-bit
sensor words (sign, decimal scale, magnitude) and writes one fixed-column
line of 186 characters per message to a decoded table. It has no options,
prints nothing while it works and runs unattended on archives of any size.
msgdecode-explain reads a listing the same way and reports why each header
line that gives no decoded message was passed over.")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

# dpkg-shlibdeps (from dpkg-dev) works out the exact library versions the
# binary needs; without it the package names the C and C++ run-time
# libraries every build of the program links against.
find_program(MSGDECODE_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(MSGDECODE_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()

include(CPack)
