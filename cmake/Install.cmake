# What `cmake --install` puts where, in two components that become the two Debian packages:
#   wendra  the window, the console, the embedded browser module, desktop entry, icons, metainfo,
#           their manual pages
#   tools   wendra-publish and wendra-refserver with their manual pages
# Nothing that only the tests or the benchmarks need is installed.

set(WENDRA_MAN_SOURCE_DIR ${PROJECT_SOURCE_DIR}/data/man)
set(WENDRA_PACKAGE_DATA_DIR ${CMAKE_BINARY_DIR}/package-data)
file(MAKE_DIRECTORY ${WENDRA_PACKAGE_DATA_DIR})

find_program(WENDRA_GZIP gzip REQUIRED)

# Compressed as Debian wants them: maximum compression, no name or time stamp in the header, so that
# two builds give the same bytes.
function(wendra_gzip_file source output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${WENDRA_GZIP} -9n -c ${source} > ${output}
    DEPENDS ${source}
    COMMENT "Compressing ${source}"
    VERBATIM)
endfunction()

# ---- executables and the browser module ----
install(TARGETS wendra-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT wendra)
set(wendra_man_pages wendra-cli)
if(TARGET wendra)
  install(TARGETS wendra RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT wendra)
  list(APPEND wendra_man_pages wendra)
endif()
if(TARGET wendra-webview)
  install(TARGETS wendra-webview LIBRARY DESTINATION ${WENDRA_INSTALL_MODULEDIR} COMPONENT wendra)
endif()
install(TARGETS wendra-publish RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
set(tools_man_pages wendra-publish)
if(TARGET wendra-refserver)
  install(TARGETS wendra-refserver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  list(APPEND tools_man_pages wendra-refserver)
endif()

# ---- manual pages (section 1, kept as troff in data/man) ----
set(man_outputs)
foreach(component wendra tools)
  foreach(page ${${component}_man_pages})
    set(out ${WENDRA_PACKAGE_DATA_DIR}/man/${page}.1.gz)
    file(MAKE_DIRECTORY ${WENDRA_PACKAGE_DATA_DIR}/man)
    wendra_gzip_file(${WENDRA_MAN_SOURCE_DIR}/${page}.1 ${out})
    list(APPEND man_outputs ${out})
    install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
  endforeach()
endforeach()

# ---- the desktop: entry, icons, metainfo (with the window only) ----
if(TARGET wendra)
  install(FILES ${PROJECT_SOURCE_DIR}/data/desktop/${WENDRA_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT wendra)
  configure_file(${PROJECT_SOURCE_DIR}/data/desktop/${WENDRA_APP_ID}.metainfo.xml.in
                 ${WENDRA_PACKAGE_DATA_DIR}/${WENDRA_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${WENDRA_PACKAGE_DATA_DIR}/${WENDRA_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT wendra)
  install(FILES ${PROJECT_SOURCE_DIR}/data/icons/wendra.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${WENDRA_APP_ID}.svg
          COMPONENT wendra)
  foreach(size 16 24 32 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/data/icons/wendra-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${WENDRA_APP_ID}.png
            COMPONENT wendra)
  endforeach()
endif()

# ---- copyright and changelog per package (/usr/share/doc/<package>) ----
# The changelog's date in the form Debian wants, from the release date kept with the version.
execute_process(COMMAND date -u -R -d "${WENDRA_RELEASE_DATE} 12:00:00"
                OUTPUT_VARIABLE WENDRA_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
set(WENDRA_DEB_SOURCE wendra)
set(WENDRA_DEB_VERSION ${PROJECT_VERSION})
configure_file(${PROJECT_SOURCE_DIR}/data/debian/changelog.in ${WENDRA_PACKAGE_DATA_DIR}/changelog @ONLY)
wendra_gzip_file(${WENDRA_PACKAGE_DATA_DIR}/changelog ${WENDRA_PACKAGE_DATA_DIR}/changelog.gz)
foreach(component wendra tools)
  if(component STREQUAL "wendra")
    set(package wendra)
  else()
    set(package wendra-tools)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/data/debian/copyright ${WENDRA_PACKAGE_DATA_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()

add_custom_target(wendra-install-data ALL DEPENDS ${man_outputs} ${WENDRA_PACKAGE_DATA_DIR}/changelog.gz)
