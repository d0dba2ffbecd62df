#include "numeric/grid.h"

namespace keplo {

std::vector<double> linear_grid(double start_hz, double stop_hz, std::size_t points) {
  std::vector<double> hz(points);
  const double step = (stop_hz - start_hz) / double(points - 1);
  for (std::size_t i = 0; i < points; ++i) hz[i] = start_hz + step * double(i);
  if (points > 1) hz.back() = stop_hz;
  return hz;
}

}  // namespace keplo
