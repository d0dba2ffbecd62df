#include "numeric/decimal_digits.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace keplo {

DecimalDigits expand_digits(double value, int count) {
  DecimalDigits d;
  double magnitude = std::fabs(value);
  if (magnitude == 0 || !std::isfinite(magnitude)) return d;
  char buffer[64];
  // "%.Ne" gives exactly N+1 correctly rounded significant digits and a decimal exponent.
  std::snprintf(buffer, sizeof buffer, "%.*e", count - 1, magnitude);
  for (const char* p = buffer; *p && *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') d.digits.push_back(*p);
  }
  const char* e = buffer;
  while (*e && *e != 'e') ++e;
  d.point = (*e ? std::atoi(e + 1) : 0) + 1;
  return strip_trailing_zeros(std::move(d));
}

DecimalDigits round_half_away(DecimalDigits d, int keep) {
  if (d.is_zero()) return d;
  if (keep < 0) return DecimalDigits{};
  if (static_cast<int>(d.digits.size()) <= keep) return d;
  bool round_up = d.digits[static_cast<size_t>(keep)] >= '5';
  d.digits.resize(static_cast<size_t>(keep));
  if (round_up) {
    int i = keep - 1;
    while (i >= 0 && d.digits[static_cast<size_t>(i)] == '9') {
      d.digits[static_cast<size_t>(i)] = '0';
      --i;
    }
    if (i >= 0) {
      ++d.digits[static_cast<size_t>(i)];
    } else {
      d.digits.insert(d.digits.begin(), '1');
      ++d.point;
    }
  }
  return strip_trailing_zeros(std::move(d));
}

DecimalDigits strip_trailing_zeros(DecimalDigits d) {
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

}  // namespace keplo
