# Cross-compiles for 64-bit Windows with the MinGW-w64 toolchain from Debian's
# g++-mingw-w64-x86-64-posix and binutils-mingw-w64-x86-64 packages.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KESTREL_MINGW_TRIPLET x86_64-w64-mingw32)

find_program(KESTREL_MINGW_CC NAMES ${KESTREL_MINGW_TRIPLET}-gcc-posix)
find_program(KESTREL_MINGW_CXX NAMES ${KESTREL_MINGW_TRIPLET}-g++-posix)
find_program(KESTREL_MINGW_RC NAMES ${KESTREL_MINGW_TRIPLET}-windres)
foreach(tool KESTREL_MINGW_CC KESTREL_MINGW_CXX KESTREL_MINGW_RC)
  if(NOT ${tool})
    message(FATAL_ERROR
      "MinGW-w64 cross toolchain not found (${tool}): install the Debian packages "
      "g++-mingw-w64-x86-64-posix and mingw-w64-tools, "
      "e.g. bash scripts/ensure-packages.sh g++-mingw-w64-x86-64-posix mingw-w64-tools")
  endif()
endforeach()

set(CMAKE_C_COMPILER ${KESTREL_MINGW_CC})
set(CMAKE_CXX_COMPILER ${KESTREL_MINGW_CXX})
set(CMAKE_RC_COMPILER ${KESTREL_MINGW_RC})

# Headers and libraries come from the MinGW-w64 sysroot only; build tools from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${KESTREL_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
