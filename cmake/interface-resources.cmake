# Writes the GResource list for every file of a built interface folder.
# Run as: cmake -D DIST=<folder> -D OUTPUT=<file.gresource.xml> -P interface-resources.cmake
#
# The prefix must match the one the window serves vorlane://app/ from.

if(NOT DIST OR NOT OUTPUT)
  message(FATAL_ERROR "interface-resources.cmake needs DIST and OUTPUT")
endif()
if(NOT EXISTS ${DIST}/index.html)
  message(FATAL_ERROR "The built interface has no index.html: ${DIST}")
endif()

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${DIST} ${DIST}/*)
list(SORT files)

set(content "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"/fr/vorlane/desktop/interface\">\n")
foreach(file IN LISTS files)
  string(REPLACE "&" "&amp;" name "${file}")
  string(REPLACE "<" "&lt;" name "${name}")
  string(REPLACE ">" "&gt;" name "${name}")
  string(APPEND content "    <file>${name}</file>\n")
endforeach()
string(APPEND content "  </gresource>\n</gresources>\n")

file(WRITE ${OUTPUT} "${content}")
