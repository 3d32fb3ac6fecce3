#pragma once
// The mean of many independent seeded draws and its standard error, for tests that hold an
// exact figure to a long simulation.
//
// The interval is 99.9 % wide (3.29 standard errors): with fixed seeds the outcome is fixed,
// and a correct figure fails it for one seed in a thousand, while the faults that matter (a
// band, a length, a count, a limit or a settlement off by one) move the mean by many standard
// errors.

#include <boost/math/distributions/normal.hpp>
#include <cmath>

namespace kestrel::fixtures {

inline const double Z = boost::math::quantile(boost::math::normal(), 0.9995);

struct MeanEstimate {
    double sum = 0;
    double square_sum = 0;
    double count = 0;
    void add(double x) {
        sum += x;
        square_sum += x * x;
        count += 1;
    }
    double mean() const { return sum / count; }
    double standard_error() const {
        const double variance = (square_sum - sum * sum / count) / (count - 1);
        return std::sqrt(variance / count);
    }
};

}  // namespace kestrel::fixtures
