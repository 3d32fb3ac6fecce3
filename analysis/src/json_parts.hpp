#pragma once
// The pieces the analysis's JSON writers share: one way to write a missing figure, an interval
// and the play inputs.

#include <nlohmann/json.hpp>
#include <optional>

#include "kestrel/analysis/statistics.hpp"
#include "kestrel/parameters.hpp"

namespace kestrel::analysis {

using Json = nlohmann::ordered_json;

// A figure that may be missing: null when it is.
Json optional_number(const std::optional<double>& value);
// [low, high], or null.
Json optional_interval(const std::optional<Interval>& interval);
// The eight inputs under their JSON keys; an infinite value as "Infinity" or "-Infinity".
Json parameters_json(const PlayParameters& params);

}  // namespace kestrel::analysis
