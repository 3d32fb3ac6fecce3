#pragma once
// The builds of the run for processor families. With GCC on x86-64 each build is a function
// with its own target attribute and flatten, so that the whole day (and any hooks a caller
// passes) is inlined into it and runs with that family's instructions. All builds give the
// same results: the arithmetic is the same and no multiply-add is fused.

#include <array>

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define KESTREL_RUN_BUILDS_PER_PROCESSOR 1
#else
#define KESTREL_RUN_BUILDS_PER_PROCESSOR 0
#endif

namespace kestrel {

enum class RunBuild { Baseline, Avx2, Avx512 };
inline constexpr std::array<RunBuild, 3> RUN_BUILDS{RunBuild::Baseline, RunBuild::Avx2,
                                                    RunBuild::Avx512};
// Whether build is in this program and this processor can execute it (Baseline always).
bool run_build_available(RunBuild build);
// The widest build available, found once; the run uses it.
RunBuild widest_run_build();
// The build's name, as tests and benchmarks show it.
const char* run_build_name(RunBuild build);

}  // namespace kestrel
