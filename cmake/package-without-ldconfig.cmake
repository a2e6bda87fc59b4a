# Run by CPack once the package is built (CPACK_POST_BUILD_SCRIPTS). CPack
# gives a package maintainer scripts that call ldconfig as soon as it holds a
# shared object under /usr/lib/<folder>; vorlane-window.so is a private module
# that the program opens by path, not a library the dynamic linker's cache
# lists, and the package needs no maintainer script at all. The package is
# rebuilt without those two scripts, and only when they are CPack's own.

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  set(unpacked ${CPACK_TOPLEVEL_DIRECTORY}/without-ldconfig)
  file(REMOVE_RECURSE ${unpacked})
  execute_process(COMMAND dpkg-deb --raw-extract ${package} ${unpacked} COMMAND_ERROR_IS_FATAL ANY)
  foreach(script IN ITEMS postinst postrm)
    set(file ${unpacked}/DEBIAN/${script})
    if(EXISTS ${file})
      file(READ ${file} text)
      string(REGEX REPLACE "[ \t\n]+" " " text "${text}")
      if(NOT text MATCHES "^#!/bin/sh set -e if \\[ \"\\$1\" = \"[a-z]+\" \\]; then ldconfig fi ?$")
        message(FATAL_ERROR "The package's ${script} is not CPack's ldconfig call: ${text}")
      endif()
      file(REMOVE ${file})
    endif()
  endforeach()
  execute_process(COMMAND dpkg-deb --root-owner-group -Z${CPACK_DEBIAN_COMPRESSION_TYPE} --build ${unpacked} ${package}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${unpacked})
endforeach()
