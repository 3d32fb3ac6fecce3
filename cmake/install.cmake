# What `cmake --install` puts where, for every preset; the packages (cmake/packaging.cmake)
# are made from these rules.
#   Windows: one folder with kestrel.exe, kestrel-cli.exe, kestrel.html (once the web page
#            is built), LICENSE and README.txt, the way a zip of a small tool is laid out.
#   Linux:   bin/kestrel-cli, share/man/man1/kestrel-cli.1.gz, share/doc/kestrel/ (the
#            licence as a Debian copyright file, the changelog, the README) and
#            share/kestrel/kestrel.html (once the web page is built).
# The bundled machine files, installed beside the programs.
file(GLOB KESTREL_MACHINE_FILES ${PROJECT_SOURCE_DIR}/machines/*.json)
# A player's example session log, for kestrel-cli journal.
set(KESTREL_EXAMPLE_FILES ${PROJECT_SOURCE_DIR}/examples/journal.csv)
list(SORT KESTREL_MACHINE_FILES)
include(GNUInstallDirs)

set(KESTREL_WEB_PAGE ${PROJECT_SOURCE_DIR}/build/web/kestrel.html
    CACHE FILEPATH "The offline web page (scripts/build-web.sh); installed when it exists")
# Looked at on every configure, so that a page built since is picked up.
if(EXISTS ${KESTREL_WEB_PAGE})
  set(KESTREL_HAS_WEB_PAGE ON)
else()
  set(KESTREL_HAS_WEB_PAGE OFF)
endif()

set(staged ${PROJECT_BINARY_DIR}/install-staged)

if(WIN32)
  # Texts for Notepad: CRLF line ends, and the README in UTF-8 with its byte-order mark so
  # that the Japanese reads right whatever the system's code page.
  if(KESTREL_HAS_WEB_PAGE)
    set(KESTREL_README_PAGE_JA
        "4. kestrel.html はブラウザーで開くページです（ネットワーク不要）。\n")
    set(KESTREL_README_PAGE_EN
        "4. kestrel.html is the same simulator as a page: open it in a web browser\n   (it works offline).\n")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows-readme.txt.in ${staged}/README.txt.lf
                 @ONLY)
  file(READ ${staged}/README.txt.lf readme)
  string(ASCII 239 187 191 byte_order_mark)
  string(REPLACE "\n" "\r\n" readme "${readme}")
  file(WRITE ${staged}/README.txt "${byte_order_mark}${readme}")
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${staged}/LICENSE NEWLINE_STYLE CRLF)

  install(TARGETS kestrel kestrel-cli RUNTIME DESTINATION .)
  install(FILES ${staged}/LICENSE ${staged}/README.txt DESTINATION .)
  install(FILES ${KESTREL_MACHINE_FILES} DESTINATION machines)
  install(FILES ${KESTREL_EXAMPLE_FILES} DESTINATION examples)
  if(KESTREL_HAS_WEB_PAGE)
    install(FILES ${KESTREL_WEB_PAGE} DESTINATION .)
  endif()
else()
  find_program(KESTREL_GZIP gzip REQUIRED)
  # gzip -9n, as Debian ships manual pages and documents: the same bytes for the same text.
  # Done when CMake configures (copying the source first makes an edit reconfigure), so that
  # installing needs no build step beyond kestrel-cli.
  function(kestrel_gzip source output)
    configure_file(${source} ${output}.plain COPYONLY)
    execute_process(COMMAND ${KESTREL_GZIP} -9nc ${output}.plain OUTPUT_FILE ${output}
                    COMMAND_ERROR_IS_FATAL ANY)
  endfunction()
  configure_file(${PROJECT_SOURCE_DIR}/docs/kestrel-cli.1.in ${staged}/kestrel-cli.1 @ONLY)
  kestrel_gzip(${staged}/kestrel-cli.1 ${staged}/kestrel-cli.1.gz)
  kestrel_gzip(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${staged}/changelog.gz)
  # The package's own changelog, in Debian's format, beside the upstream one.
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian-changelog.in ${staged}/changelog.Debian
                 @ONLY)
  kestrel_gzip(${staged}/changelog.Debian ${staged}/changelog.Debian.gz)
  kestrel_gzip(${PROJECT_SOURCE_DIR}/README.md ${staged}/README.md.gz)

  # The licence as a machine-readable Debian copyright file: the MIT text after its
  # copyright line, each line indented by one space and empty lines written " .".
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE licence_lines)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
  set(KESTREL_LICENSE_TEXT "")
  set(in_text OFF)
  foreach(line IN LISTS licence_lines)
    if(line MATCHES "^Permission is hereby granted")
      set(in_text ON)
    endif()
    if(NOT in_text)
      continue()
    endif()
    if(line STREQUAL "")
      set(line ".")
    endif()
    string(APPEND KESTREL_LICENSE_TEXT " ${line}\n")
  endforeach()
  string(REGEX REPLACE "\n$" "" KESTREL_LICENSE_TEXT "${KESTREL_LICENSE_TEXT}")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian-copyright.in ${staged}/copyright @ONLY)

  install(TARGETS kestrel-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${KESTREL_MACHINE_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/kestrel/machines)
  install(FILES ${KESTREL_EXAMPLE_FILES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
  install(FILES ${staged}/kestrel-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${staged}/copyright ${staged}/changelog.gz ${staged}/changelog.Debian.gz
                ${staged}/README.md.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  if(KESTREL_HAS_WEB_PAGE)
    install(FILES ${KESTREL_WEB_PAGE} DESTINATION ${CMAKE_INSTALL_DATADIR}/kestrel)
  endif()
endif()
