# The companion site, assembled beside the executable as build/local-site/:
# its script and "runtime/node", a link to the Node.js found when configuring.
# The studio finds this folder through its "local-site beside the executable"
# rule, so ./scripts/start.sh starts the site with nothing else installed.

find_program(VORLANE_NODE_EXECUTABLE node REQUIRED)

set(vorlane_local_site ${CMAKE_BINARY_DIR}/local-site)
set(vorlane_local_site_stamp ${CMAKE_BINARY_DIR}/local-site.stamp)
add_custom_command(
  OUTPUT ${vorlane_local_site_stamp}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${vorlane_local_site}/runtime
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/site/server.mjs ${vorlane_local_site}/server.mjs
  COMMAND ${CMAKE_COMMAND} -E create_symlink ${VORLANE_NODE_EXECUTABLE} ${vorlane_local_site}/runtime/node
  COMMAND ${CMAKE_COMMAND} -E touch ${vorlane_local_site_stamp}
  DEPENDS ${CMAKE_SOURCE_DIR}/site/server.mjs
  COMMENT "Assembling the companion site in local-site/"
  VERBATIM)
add_custom_target(local-site ALL DEPENDS ${vorlane_local_site_stamp})

if(TARGET vorlane-host-tests)
  add_dependencies(vorlane-host-tests local-site)
  target_compile_definitions(vorlane-host-tests PRIVATE VORLANE_LOCAL_SITE_FOLDER="${vorlane_local_site}"
    VORLANE_NODE_PROGRAM="${VORLANE_NODE_EXECUTABLE}")
endif()
