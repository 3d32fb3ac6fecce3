# The Windows programs' resources: the icon and the version information that a file's
# properties show, compiled by the toolchain's resource compiler (windres with MinGW-w64).
enable_language(RC)

set(KESTREL_PRODUCT "Kestrel")
set(KESTREL_COPYRIGHT "Copyright (c) ${KESTREL_AUTHORS}")
set(KESTREL_ICON ${PROJECT_SOURCE_DIR}/win/resources/kestrel.ico)

# Gives the program `target` (its file is `target`.exe) the icon and version information with
# the file description `description` (ASCII).
function(kestrel_add_windows_resources target description)
  set(KESTREL_PROGRAM ${target})
  set(KESTREL_FILE_DESCRIPTION "${description}")
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/win/resources/program.rc.in ${script} @ONLY)
  set_source_files_properties(${script} PROPERTIES OBJECT_DEPENDS ${KESTREL_ICON})
  # An object library of its own: the resource compiler gets none of the C++ targets' flags.
  add_library(${target}_resources OBJECT ${script})
  target_link_libraries(${target} PRIVATE ${target}_resources)
endfunction()
