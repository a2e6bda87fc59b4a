# The interface is built by Vite into ui/dist and compiled into the executable
# as a GResource bundle: the desktop program never reads a page, script or
# image from disk at run time.
#
# VORLANE_INTERFACE_DIST may name an already built interface folder, for
# machines that package the host without Node.js; it is then embedded as is.

enable_language(C)

set(VORLANE_INTERFACE_DIST "" CACHE PATH "An already built interface folder to embed instead of running npm")

find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)

set(vorlane_interface_root ${CMAKE_SOURCE_DIR}/ui)
set(vorlane_interface_output ${CMAKE_BINARY_DIR}/interface)
set(vorlane_interface_resource_list ${vorlane_interface_output}/interface.gresource.xml)
set(vorlane_interface_resource_source ${vorlane_interface_output}/interface-resources.c)
file(MAKE_DIRECTORY ${vorlane_interface_output})

if(VORLANE_INTERFACE_DIST)
  set(vorlane_interface_dist ${VORLANE_INTERFACE_DIST})
  file(GLOB_RECURSE vorlane_interface_build_output CONFIGURE_DEPENDS ${vorlane_interface_dist}/*)
else()
  find_program(NPM_EXECUTABLE npm REQUIRED)
  set(vorlane_interface_dist ${vorlane_interface_root}/dist)
  set(vorlane_interface_build_output ${vorlane_interface_output}/interface-built.stamp)

  # Every source folder of ui/ and its configuration files, but not
  # node_modules, dist or hidden caches: walking node_modules on each build
  # would be slow, and dist is what the build writes. The top level is read
  # when CMake configures (dist and node_modules come and go there); files
  # added inside the source folders are seen by the next build.
  file(GLOB vorlane_interface_entries LIST_DIRECTORIES true ${vorlane_interface_root}/*)
  set(vorlane_interface_inputs "")
  foreach(entry IN LISTS vorlane_interface_entries)
    get_filename_component(entry_name ${entry} NAME)
    if(entry_name MATCHES "^(node_modules|dist|coverage)$|^\\.")
      continue()
    elseif(IS_DIRECTORY ${entry})
      file(GLOB_RECURSE folder_files CONFIGURE_DEPENDS ${entry}/*)
      list(APPEND vorlane_interface_inputs ${folder_files})
    elseif(entry_name MATCHES "^(index\\.html|package\\.json|package-lock\\.json|vite\\.config\\..*|tsconfig.*\\.json)$")
      list(APPEND vorlane_interface_inputs ${entry})
    endif()
  endforeach()

  add_custom_command(
    OUTPUT ${vorlane_interface_build_output}
    COMMAND ${NPM_EXECUTABLE} run build
    COMMAND ${CMAKE_COMMAND} -E touch ${vorlane_interface_build_output}
    WORKING_DIRECTORY ${vorlane_interface_root}
    DEPENDS ${vorlane_interface_inputs}
    COMMENT "Building the interface (npm run build)"
    VERBATIM)
endif()

# The file list is read when the interface has just been built, not when CMake
# configures: Vite names its assets after their content.
add_custom_command(
  OUTPUT ${vorlane_interface_resource_list} ${vorlane_interface_resource_source}
  COMMAND ${CMAKE_COMMAND}
    -D DIST=${vorlane_interface_dist}
    -D OUTPUT=${vorlane_interface_resource_list}
    -P ${CMAKE_SOURCE_DIR}/cmake/interface-resources.cmake
  COMMAND ${GLIB_COMPILE_RESOURCES}
    --generate-source
    --c-name vorlane_interface
    --sourcedir ${vorlane_interface_dist}
    --target ${vorlane_interface_resource_source}
    ${vorlane_interface_resource_list}
  DEPENDS ${vorlane_interface_build_output} ${CMAKE_SOURCE_DIR}/cmake/interface-resources.cmake
  COMMENT "Embedding the interface"
  VERBATIM)

set(VORLANE_INTERFACE_RESOURCE_SOURCE ${vorlane_interface_resource_source})
