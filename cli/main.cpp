#include <cstdio>

#include "kestrel/run.hpp"

int main() {
    kestrel::RandomSource source;
    kestrel::seed(source, 1);
    kestrel::PlayParameters p{3.0, 20.0, 98.0, 0, 12, 2500, 1, 1000};
    auto texts = kestrel::format_results(kestrel::run_simulation(p, source));
    for (auto& t : texts) std::puts(t.c_str());
}
