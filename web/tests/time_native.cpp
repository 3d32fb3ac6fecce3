// Times the default run natively, as kestrel-cli runs it, for scripts/time-web.sh: prints the
// median and the minimum of the repetitions in milliseconds, "median min".

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <variant>
#include <vector>

#include "kestrel/fields.hpp"
#include "kestrel/parameters.hpp"
#include "kestrel/random_source.hpp"
#include "kestrel/run.hpp"

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    const kestrel::ParseResult parsed = kestrel::parse_parameters(kestrel::initial_texts());
    const auto& params = std::get<kestrel::PlayParameters>(parsed);
    kestrel::RandomSource source;
    std::vector<double> times;
    int checksum = 0;
    for (int i = 0; i < repetitions; ++i) {
        const auto begin = std::chrono::steady_clock::now();
        kestrel::seed(source, 12345);
        checksum += kestrel::run_simulation(params, source).max_chain;
        const std::chrono::duration<double, std::milli> spent =
            std::chrono::steady_clock::now() - begin;
        times.push_back(spent.count());
    }
    std::sort(times.begin(), times.end());
    std::printf("%.3f %.3f %d\n", times[times.size() / 2], times.front(), checksum);
    return 0;
}
