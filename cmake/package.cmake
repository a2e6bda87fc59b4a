# The Debian package, built by CPack (scripts/package.sh): the executable in
# /usr/bin, the window module in /usr/lib/vorlane (where the window loader
# looks, ../lib/vorlane from the executable), the companion site in
# /usr/lib/vorlane/local-site (the folder the launcher tries first after
# $VORLANE_LOCAL_SITE) running on the system's Node.js, and what a desktop
# needs to list the studio: a desktop entry and an AppStream file named after
# the application id, icons in the hicolor theme, a manual page.
#
# The version comes from packaging/changelog, whose newest entry must be this
# project's version with a Debian revision: the package, its file name and its
# changelog cannot disagree.

set(vorlane_packaging ${CMAKE_SOURCE_DIR}/packaging)
set(vorlane_application_id fr.vorlane.desktop)
set(vorlane_package_name vorlane)

file(STRINGS ${vorlane_packaging}/changelog vorlane_changelog_head LIMIT_COUNT 1)
if(NOT vorlane_changelog_head MATCHES "^${vorlane_package_name} \\(([^)-]+)-([^)]+)\\) ")
  message(FATAL_ERROR "packaging/changelog does not start with an entry for ${vorlane_package_name}: ${vorlane_changelog_head}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/changelog is at ${CMAKE_MATCH_1}, the project at ${PROJECT_VERSION}")
endif()
set(vorlane_debian_revision ${CMAKE_MATCH_2})

find_program(VORLANE_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(VORLANE_GZIP gzip REQUIRED)

# Files made at build time: PNG icons drawn from the one SVG, and the manual
# page and changelog compressed as Debian wants them (-9, no name or time).
set(vorlane_generated ${CMAKE_BINARY_DIR}/packaging)
set(vorlane_logo ${CMAKE_SOURCE_DIR}/ui/public/logo.svg)
set(vorlane_icon_sizes 16 24 32 48 64 128 256 512)
set(vorlane_packaging_outputs "")
foreach(size IN LISTS vorlane_icon_sizes)
  set(icon ${vorlane_generated}/icons/${size}x${size}/${vorlane_application_id}.png)
  add_custom_command(
    OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${vorlane_generated}/icons/${size}x${size}
    COMMAND ${VORLANE_RSVG_CONVERT} --width=${size} --height=${size} --keep-aspect-ratio --format=png
            --output=${icon} ${vorlane_logo}
    DEPENDS ${vorlane_logo}
    VERBATIM)
  list(APPEND vorlane_packaging_outputs ${icon})
  install(FILES ${icon} DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()

foreach(source IN ITEMS vorlane-desktop.1 changelog)
  set(compressed ${vorlane_generated}/${source}.gz)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${vorlane_generated}
    COMMAND sh -c "\"$1\" -9 -n -c \"$2\" > \"$3\"" sh ${VORLANE_GZIP} ${vorlane_packaging}/${source} ${compressed}
    DEPENDS ${vorlane_packaging}/${source}
    VERBATIM)
  list(APPEND vorlane_packaging_outputs ${compressed})
endforeach()
add_custom_target(packaging-files ALL DEPENDS ${vorlane_packaging_outputs})

install(FILES ${vorlane_logo} DESTINATION share/icons/hicolor/scalable/apps RENAME ${vorlane_application_id}.svg)
install(FILES ${vorlane_packaging}/${vorlane_application_id}.desktop DESTINATION share/applications)
install(FILES ${vorlane_packaging}/${vorlane_application_id}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${vorlane_generated}/vorlane-desktop.1.gz DESTINATION share/man/man1)
install(FILES ${vorlane_packaging}/copyright DESTINATION share/doc/${vorlane_package_name})
install(FILES ${vorlane_generated}/changelog.gz DESTINATION share/doc/${vorlane_package_name}
  RENAME changelog.Debian.gz)
install(FILES ${vorlane_packaging}/lintian-overrides DESTINATION share/lintian/overrides RENAME ${vorlane_package_name})

# The installed site runs on the system's Node.js: runtime/node is a relative
# link to /usr/bin/node (from /usr/lib/vorlane/local-site/runtime), which the
# launcher follows when it checks the folder.
set(vorlane_node_link ${vorlane_generated}/runtime/node)
file(MAKE_DIRECTORY ${vorlane_generated}/runtime)
file(CREATE_LINK ../../../../bin/node ${vorlane_node_link} SYMBOLIC)
install(FILES ${CMAKE_SOURCE_DIR}/site/server.mjs DESTINATION lib/vorlane/local-site)
install(FILES ${vorlane_node_link} DESTINATION lib/vorlane/local-site/runtime)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${vorlane_package_name})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${vorlane_debian_revision})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(VORLANE_PACKAGE_OUTPUT ${CMAKE_BINARY_DIR} CACHE PATH "Where CPack writes the Debian package")
set(CPACK_OUTPUT_FILE_PREFIX ${VORLANE_PACKAGE_OUTPUT})
set(CPACK_PACKAGE_CONTACT "Vorlane maintainers <maintainers@vorlane.invalid>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The synopsis may not start with the package's name.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "gestion visuelle de serveurs Garry's Mod
Vorlane est un studio pour celles et ceux qui construisent et font tourner
des serveurs Garry's Mod : une seule fenêtre pour créer un projet, installer
DarkRP, générer ses métiers, vérifier le code Lua, modifier la base SQLite du
serveur, lancer un serveur dédié local avec SteamCMD, envoyer le projet vers
un serveur hébergé par Pterodactyl, vérifier une collection du Workshop et
garder des instantanés ZIP du projet.

L’interface est en français. « vorlane-desktop call » exécute les commandes
du studio depuis un script.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/package-without-ldconfig.cmake)

# What is run rather than linked: the site's Node.js, the 32-bit C runtime
# SteamCMD and srcds_run load, xdg-open for revealing folders. The libraries
# the host opens on first use (cmake/loaded-libraries.cmake) are invisible to
# dpkg-shlibdeps; cmake/package-dependencies.cmake.in adds those that no packaged
# program links, at packaging time.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "nodejs, lib32gcc-s1, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring")
get_property(vorlane_opened_libraries GLOBAL PROPERTY VORLANE_OPENED_LIBRARIES)
set(vorlane_opened_dependencies "")
foreach(library IN LISTS vorlane_opened_libraries)
  # The soname link is what the installed library package owns.
  vorlane_soname_of(soname ${library})
  get_filename_component(folder ${library} DIRECTORY)
  execute_process(COMMAND dpkg-query --search ${folder}/${soname}
    OUTPUT_VARIABLE owner RESULT_VARIABLE status ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0 OR NOT owner MATCHES "^([^:,]+)(:[^:,]+)?: ")
    message(FATAL_ERROR "No Debian package owns ${folder}/${soname}")
  endif()
  set(package ${CMAKE_MATCH_1})
  set(architecture_suffix "${CMAKE_MATCH_2}")
  set(dependency ${package})
  string(REGEX REPLACE "\\.so\\.([0-9]+)$" "" library_name ${soname})
  set(version_number ${CMAKE_MATCH_1})
  foreach(shlibs_file IN ITEMS /var/lib/dpkg/info/${package}${architecture_suffix}.shlibs /var/lib/dpkg/info/${package}.shlibs)
    if(EXISTS ${shlibs_file})
      file(STRINGS ${shlibs_file} entries REGEX "^${library_name} ${version_number} ")
      if(entries)
        list(GET entries 0 entry)
        string(REGEX MATCH "^[^ ]+ [^ ]+ (.+)$" matched "${entry}")
        set(dependency "${CMAKE_MATCH_1}")
      endif()
      break()
    endif()
  endforeach()
  list(APPEND vorlane_opened_dependencies "${soname}=${dependency}")
endforeach()

set(vorlane_packaged_programs $<TARGET_FILE:vorlane-desktop> $<TARGET_FILE:vorlane-window>)
set(CPACK_PROJECT_CONFIG_FILE ${vorlane_generated}/dependencies.cmake)
configure_file(${CMAKE_SOURCE_DIR}/cmake/package-dependencies.cmake.in ${vorlane_generated}/dependencies.cmake.in @ONLY)
file(GENERATE OUTPUT ${CPACK_PROJECT_CONFIG_FILE} INPUT ${vorlane_generated}/dependencies.cmake.in)

include(CPack)
