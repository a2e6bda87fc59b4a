# The host opens libcurl, libarchive, libzip, libsecret and libsoup (with GLib) on
# first use instead of linking them (host/platform/linux/loaded_library.hpp).
# It compiles against their headers, and opens them by the sonames of the very
# libraries those headers came with, read here from the files the linker would
# have used: a newer library with another soname is never mistaken for them.

# vorlane_soname_of(VARIABLE LIBRARY_FILE)
function(vorlane_soname_of variable library_file)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${library_file}
    OUTPUT_VARIABLE dump RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0 OR NOT dump MATCHES "SONAME +([^ \n]+)")
    message(FATAL_ERROR "No soname found in ${library_file}")
  endif()
  set(${variable} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

# vorlane_open_on_first_use(TARGET)
function(vorlane_open_on_first_use target)
  foreach(library CURL::libcurl PkgConfig::LIBARCHIVE PkgConfig::LIBZIP PkgConfig::LIBSECRET)
    target_include_directories(${target} SYSTEM PRIVATE $<TARGET_PROPERTY:${library},INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_options(${target} PRIVATE $<TARGET_PROPERTY:${library},INTERFACE_COMPILE_OPTIONS>)
  endforeach()
  list(GET CURL_LIBRARIES 0 curl_file)
  list(GET LIBARCHIVE_LINK_LIBRARIES 0 archive_file)
  list(GET LIBZIP_LINK_LIBRARIES 0 zip_file)
  list(GET LIBSECRET_LINK_LIBRARIES 0 secret_file)
  set(glib_files ${LIBSECRET_LINK_LIBRARIES})
  list(FILTER glib_files INCLUDE REGEX "/libglib-2\\.0\\.so$")
  if(NOT glib_files)
    message(FATAL_ERROR "libsecret-1 links no libglib-2.0: ${LIBSECRET_LINK_LIBRARIES}")
  endif()
  list(GET glib_files 0 glib_file)
  list(GET LIBSOUP_LINK_LIBRARIES 0 soup_file)
  set(gobject_files ${LIBSOUP_LINK_LIBRARIES})
  list(FILTER gobject_files INCLUDE REGEX "/libgobject-2\\.0\\.so$")
  set(gio_files ${LIBSOUP_LINK_LIBRARIES})
  list(FILTER gio_files INCLUDE REGEX "/libgio-2\\.0\\.so$")
  if(NOT gobject_files OR NOT gio_files)
    message(FATAL_ERROR "libsoup-3.0 links no libgobject-2.0 or libgio-2.0: ${LIBSOUP_LINK_LIBRARIES}")
  endif()
  list(GET gobject_files 0 gobject_file)
  list(GET gio_files 0 gio_file)
  # The packaging turns these files into dependencies (cmake/package.cmake).
  set_property(GLOBAL PROPERTY VORLANE_OPENED_LIBRARIES ${curl_file} ${archive_file} ${zip_file} ${secret_file} ${glib_file} ${soup_file})
  vorlane_soname_of(curl_soname ${curl_file})
  vorlane_soname_of(archive_soname ${archive_file})
  vorlane_soname_of(zip_soname ${zip_file})
  vorlane_soname_of(secret_soname ${secret_file})
  vorlane_soname_of(glib_soname ${glib_file})
  target_compile_definitions(${target} PRIVATE
    VORLANE_LIBCURL_SONAME="${curl_soname}"
    VORLANE_LIBARCHIVE_SONAME="${archive_soname}"
    VORLANE_LIBZIP_SONAME="${zip_soname}"
    VORLANE_LIBSECRET_SONAME="${secret_soname}"
    VORLANE_GLIB_SONAME="${glib_soname}")
  # libsoup's headers are seen only by the files that open a WebSocket.
  vorlane_soname_of(soup_soname ${soup_file})
  vorlane_soname_of(gobject_soname ${gobject_file})
  vorlane_soname_of(gio_soname ${gio_file})
  set(soup_sources ${CMAKE_SOURCE_DIR}/host/platform/linux/libsoup.cpp ${CMAKE_SOURCE_DIR}/host/platform/linux/websocket_client.cpp)
  set_property(SOURCE ${soup_sources} APPEND PROPERTY INCLUDE_DIRECTORIES ${LIBSOUP_INCLUDE_DIRS})
  set_property(SOURCE ${soup_sources} APPEND PROPERTY COMPILE_OPTIONS ${LIBSOUP_CFLAGS_OTHER})
  set_property(SOURCE ${soup_sources} APPEND PROPERTY COMPILE_DEFINITIONS
    VORLANE_LIBSOUP_SONAME="${soup_soname}"
    VORLANE_GOBJECT_SONAME="${gobject_soname}"
    VORLANE_GIO_SONAME="${gio_soname}")
endfunction()
