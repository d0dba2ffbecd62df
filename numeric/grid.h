#pragma once
// Frequency grids of synthetic and resampled sweeps.

#include <cstddef>
#include <vector>

namespace keplo {

// `points` frequencies from start to stop Hz, evenly spaced, both ends included exactly
// (points >= 2).
std::vector<double> linear_grid(double start_hz, double stop_hz, std::size_t points);

}  // namespace keplo
