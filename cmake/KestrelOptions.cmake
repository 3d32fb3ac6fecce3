# The project's options and the flags every project target shares.

option(KESTREL_WERROR "Treat compiler warnings as errors" OFF)
option(KESTREL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(KESTREL_BUILD_TESTS "Build the test suite" ON)
option(KESTREL_BUILD_BENCH "Build the benchmarks" OFF)
option(KESTREL_FUZZ "Build the libFuzzer targets (clang), everything under the sanitizers" OFF)
option(KESTREL_COVERAGE "Build with clang's source-based coverage (llvm-cov)" OFF)
set(KESTREL_GTEST_SOURCE "" CACHE PATH
    "GoogleTest's source folder, to build it with this build's compiler (empty: the installed one)")

# Compiles go through ccache where it is installed, so that sources compiled before, in this
# tree or in a clone of it in another folder, come from its cache: paths are taken relative
# to the source folder and the build folder is not hashed. The objects are the compiler's own.
option(KESTREL_CCACHE "Compile through ccache when it is installed" ON)
find_program(KESTREL_CCACHE_PROGRAM ccache)
if(KESTREL_CCACHE AND KESTREL_CCACHE_PROGRAM AND NOT EMSCRIPTEN)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
      CCACHE_NOHASHDIR=1 ${KESTREL_CCACHE_PROGRAM})
endif()

# Warnings, and the sanitizers when asked for.
add_library(kestrel_flags INTERFACE)
add_library(kestrel::flags ALIAS kestrel_flags)
if(MSVC)
  target_compile_options(kestrel_flags INTERFACE /W4 /utf-8 $<$<BOOL:${KESTREL_WERROR}>:/WX>)
else()
  target_compile_options(kestrel_flags INTERFACE -Wall -Wextra -Wpedantic
                         $<$<BOOL:${KESTREL_WERROR}>:-Werror>)
endif()
if(KESTREL_SANITIZE OR KESTREL_FUZZ)
  target_compile_options(kestrel_flags INTERFACE -fsanitize=address,undefined
                         -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(kestrel_flags INTERFACE -fsanitize=address,undefined)
endif()
if(KESTREL_COVERAGE)
  target_compile_options(kestrel_flags INTERFACE -fprofile-instr-generate -fcoverage-mapping)
  target_link_options(kestrel_flags INTERFACE -fprofile-instr-generate)
endif()
if(KESTREL_FUZZ)
  # What -fsanitize=fuzzer-no-link turns on, written out so that a file can leave out trace-cmp.
  target_compile_options(kestrel_flags INTERFACE
                         -fsanitize-coverage=inline-8bit-counters,indirect-calls,trace-cmp,pc-table)
endif()
