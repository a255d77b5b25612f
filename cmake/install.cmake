# cmake --install: the command line program, the desktop entry, the icon in the hicolor theme and
# the MIME type of the personal data files.
include(GNUInstallDirs)

install(TARGETS cdvault-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# cdvault and the libraries it loads by name are installed where they are defined, side by side.
if(VANTARO_BUILD_GUI)
  install(FILES data/desktop/cdvault.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES data/desktop/vantaro-qdf.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
  install(FILES data/icons/cdvault.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  foreach(size 16 24 32 48 64 128 256)
    install(FILES data/icons/cdvault-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME cdvault.png)
  endforeach()

  # A staged install (DESTDIR, packaging) leaves the caches to the package manager; a direct one
  # refreshes them so that a file manager sees the new type and its program at once.
  install(CODE "set(VANTARO_DATADIR \"${CMAKE_INSTALL_DATADIR}\")")
  install(CODE [[
    if("$ENV{DESTDIR}" STREQUAL "")
      set(share "${CMAKE_INSTALL_PREFIX}/${VANTARO_DATADIR}")
      find_program(VANTARO_UPDATE_MIME update-mime-database)
      find_program(VANTARO_UPDATE_DESKTOP update-desktop-database)
      find_program(VANTARO_UPDATE_ICONS gtk-update-icon-cache)
      if(VANTARO_UPDATE_MIME)
        execute_process(COMMAND "${VANTARO_UPDATE_MIME}" "${share}/mime")
      endif()
      if(VANTARO_UPDATE_DESKTOP)
        execute_process(COMMAND "${VANTARO_UPDATE_DESKTOP}" "${share}/applications")
      endif()
      if(VANTARO_UPDATE_ICONS)
        execute_process(COMMAND "${VANTARO_UPDATE_ICONS}" -q -t -f "${share}/icons/hicolor")
      endif()
    endif()
  ]])
endif()

if(VANTARO_BUILD_GUI)
  add_test(NAME install_into_prefix
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/install/install_test.sh
                   ${CMAKE_BINARY_DIR} ${CMAKE_COMMAND})
  set_tests_properties(install_into_prefix PROPERTIES TIMEOUT 120)
endif()
