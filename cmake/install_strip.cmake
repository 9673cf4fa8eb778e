# The rest of Debian's stripping for an install with --strip (CPack's
# packages, CPACK_STRIP_FILES, and `cmake --install --strip`): CMake strips
# the programs and shared objects of their symbols but leaves the
# compilers' .comment and .note sections, and leaves an archive as it is.
#
#   msgdecode_strip_installed(COMPONENT)
#
# adds to COMPONENT's install a step that takes every ELF file and archive
# the install has put in place so far (the install's manifest) through
# strip as Debian's policy asks: programs and shared objects without
# .comment and .note, archives without debugging sections either, their
# members' dates and owners zeroed. A file is stripped once per install.
if(COMMAND msgdecode_strip_installed)
  return()
endif()

function(msgdecode_strip_installed component)
  if(NOT CMAKE_STRIP)
    return()
  endif()
  set(strip "${CMAKE_STRIP}")
  string(CONFIGURE [=[
if(CMAKE_INSTALL_DO_STRIP)
  foreach(installed IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    set(file "$ENV{DESTDIR}${installed}")
    # (An install script runs without the project's policies: no IN_LIST.)
    list(FIND msgdecode_stripped "${installed}" done)
    if(NOT done EQUAL -1 OR IS_SYMLINK "${file}" OR NOT EXISTS "${file}")
      continue()
    endif()
    file(READ "${file}" magic LIMIT 8 HEX)
    if(magic MATCHES "^7f454c46")
      set(options --remove-section=.comment --remove-section=.note)
    elseif(magic STREQUAL "213c617263683e0a")
      set(options --strip-debug --remove-section=.comment
          --remove-section=.note --enable-deterministic-archives)
    else()
      continue()
    endif()
    execute_process(COMMAND "@strip@" ${options} "${file}"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "strip failed on ${file}")
    endif()
    list(APPEND msgdecode_stripped "${installed}")
  endforeach()
endif()
]=] code @ONLY)
  install(CODE "${code}" COMPONENT ${component})
endfunction()
