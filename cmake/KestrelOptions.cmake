# The project's options and the flags every project target shares.

option(KESTREL_WERROR "Treat compiler warnings as errors" OFF)
option(KESTREL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(KESTREL_BUILD_TESTS "Build the test suite" ON)
option(KESTREL_BUILD_BENCH "Build the benchmarks" OFF)

# Warnings, and the sanitizers when asked for.
add_library(kestrel_flags INTERFACE)
add_library(kestrel::flags ALIAS kestrel_flags)
if(MSVC)
  target_compile_options(kestrel_flags INTERFACE /W4 /utf-8 $<$<BOOL:${KESTREL_WERROR}>:/WX>)
else()
  target_compile_options(kestrel_flags INTERFACE -Wall -Wextra -Wpedantic
                         $<$<BOOL:${KESTREL_WERROR}>:-Werror>)
endif()
if(KESTREL_SANITIZE)
  target_compile_options(kestrel_flags INTERFACE -fsanitize=address,undefined
                         -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(kestrel_flags INTERFACE -fsanitize=address,undefined)
endif()
