# Header-only libraries in a cross build (MinGW-w64, Emscripten) come from the build machine's
# Debian packages. Each library's folder is linked into a folder of the target's own, so that
# the cross compiler sees that library and none of the build machine's other system headers.

# kestrel_use_build_machine_headers(TARGET SCOPE PROBE...): each PROBE is a header's path under
# /usr/include ("nlohmann/json.hpp"); the folder it starts with ("nlohmann") is linked.
function(kestrel_use_build_machine_headers target scope)
  set(staged ${CMAKE_CURRENT_BINARY_DIR}/header-only)
  file(MAKE_DIRECTORY ${staged})
  foreach(probe IN LISTS ARGN)
    string(REGEX REPLACE "/.*" "" folder ${probe})
    find_path(found ${probe} PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED NO_CACHE)
    file(CREATE_LINK ${found}/${folder} ${staged}/${folder} SYMBOLIC)
    unset(found)
  endforeach()
  target_include_directories(${target} SYSTEM ${scope} ${staged})
endfunction()
