#include "numeric/exact_math.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

#include "numeric/bit_cast.h"

// The algorithms and minimax coefficients are the classic ones of Sun's fdlibm (argument reduction
// by a three-part pi/2, odd and even polynomials on the reduced range); hypot and pow carry the
// rounding error of their squares and logarithm in a second double.

namespace keplo {
namespace {

std::uint64_t bits_of(double x) { return bit_cast<std::uint64_t>(x); }
double from_bits(std::uint64_t b) { return bit_cast<double>(b); }
int biased_exponent(double x) { return static_cast<int>(bits_of(x) >> 52 & 0x7ff); }

constexpr double EXACT_POWERS_OF_TEN[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// 10^k within an ulp or two for |k| <= 300, to compare with: a table beside 10^22 would be long.
double power_of_ten(int k) {
  if (k >= 0 && k <= 22) return EXACT_POWERS_OF_TEN[k];
  if (k < 0 && k >= -22) return 1 / EXACT_POWERS_OF_TEN[-k];
  return std::pow(10.0, k);
}

// x * 2^n, rounded once at most (where the result is subnormal).
double scale_by_power_of_two(double x, int n) {
  if (n > 1023) {
    x *= 0x1p1023;
    n -= 1023;
    if (n > 1023) n = 1023;
  } else if (n < -1022) {
    x *= 0x1p-969;  // 2^-1022 * 2^53: keeps the significand whole for the last step
    n += 969;
    if (n < -1022) n = -1022;
  }
  return x * from_bits(static_cast<std::uint64_t>(0x3ff + n) << 52);
}

// The rounding error of a * b (Dekker's product: the factors split in halves of 26 bits).
double product_error(double a, double b, double product) {
  constexpr double SPLITTER = 134217729.0;  // 2^27 + 1
  const double ca = SPLITTER * a, cb = SPLITTER * b;
  const double a_hi = ca - (ca - a), a_lo = a - a_hi;
  const double b_hi = cb - (cb - b), b_lo = b - b_hi;
  return ((a_hi * b_hi - product) + a_hi * b_lo + a_lo * b_hi) + a_lo * b_lo;
}

// x reduced by the nearest multiple n of pi/2: x - n pi/2 = y0 + y1; returns n mod 4.
int reduce_half_pi(double x, double& y0, double& y1) {
  constexpr double INV_PIO2 = 6.36619772367581382433e-01;
  constexpr double PIO2_1 = 1.57079632673412561417e+00, PIO2_1T = 6.07710050650619224932e-11;
  constexpr double PIO2_2 = 6.07710050630396597660e-11, PIO2_2T = 2.02226624879595063154e-21;
  constexpr double PIO2_3 = 2.02226624871116645580e-21, PIO2_3T = 8.47842766036889956997e-32;
  // Far out, whole turns go first (fmod is exact); the three-part pi/2 is exact up to 2^20 of it.
  if (std::fabs(x) > 0x1p30) x = std::fmod(x, 4 * PIO2_1);
  const double fn = std::nearbyint(x * INV_PIO2);
  double r = x - fn * PIO2_1;
  double w = fn * PIO2_1T;
  y0 = r - w;
  const int ex = biased_exponent(x);
  if (ex - biased_exponent(y0) > 16) {  // cancellation: a second part of pi/2
    double t = r;
    w = fn * PIO2_2;
    r = t - w;
    w = fn * PIO2_2T - ((t - r) - w);
    y0 = r - w;
    if (ex - biased_exponent(y0) > 49) {  // and a third
      t = r;
      w = fn * PIO2_3;
      r = t - w;
      w = fn * PIO2_3T - ((t - r) - w);
      y0 = r - w;
    }
  }
  y1 = (r - y0) - w;
  return static_cast<int>(static_cast<std::int64_t>(fn) & 3);
}

// sin(x + y) for |x + y| <= pi/4, y the tail of the reduced argument.
double kernel_sin(double x, double y) {
  constexpr double S1 = -1.66666666666666324348e-01, S2 = 8.33333333332248946124e-03,
                   S3 = -1.98412698298579493134e-04, S4 = 2.75573137070700676789e-06,
                   S5 = -2.50507602534068634195e-08, S6 = 1.58969099521155010221e-10;
  const double z = x * x, w = z * z;
  const double r = S2 + z * (S3 + z * S4) + z * w * (S5 + z * S6);
  const double v = z * x;
  return x - ((z * (0.5 * y - v * r) - y) - v * S1);
}

// cos(x + y) for |x + y| <= pi/4.
double kernel_cos(double x, double y) {
  constexpr double C1 = 4.16666666666666019037e-02, C2 = -1.38888888888741095749e-03,
                   C3 = 2.48015872894767294178e-05, C4 = -2.75573143513906633035e-07,
                   C5 = 2.08757232129817482790e-09, C6 = -1.13596475577881948265e-11;
  const double z = x * x, w = z * z;
  const double r = z * (C1 + z * (C2 + z * C3)) + w * w * (C4 + z * (C5 + z * C6));
  const double hz = 0.5 * z;
  const double one_minus = 1.0 - hz;
  return one_minus + (((1.0 - one_minus) - hz) + (z * r - x * y));
}

// log(x) = k ln2 + log(1 + f) with 1 + f in [sqrt(2)/2, sqrt(2)); false for x <= 0, inf, NaN.
struct LogParts {
  int k = 0;
  double f = 0, hfsq = 0, tail = 0;  // log(1 + f) = f - hfsq + tail
};

bool log_parts(double x, LogParts& parts) {
  if (!(x > 0) || std::isinf(x)) return false;
  int k = 0;
  if (x < 0x1p-1022) {
    x *= 0x1p54;
    k = -54;
  }
  std::uint64_t u = bits_of(x);
  std::uint32_t hx = static_cast<std::uint32_t>(u >> 32) + (0x3ff00000 - 0x3fe6a09e);
  k += static_cast<int>(hx >> 20) - 0x3ff;
  hx = (hx & 0x000fffff) + 0x3fe6a09e;
  u = static_cast<std::uint64_t>(hx) << 32 | (u & 0xffffffff);
  constexpr double LG1 = 6.666666666666735130e-01, LG2 = 3.999999999940941908e-01,
                   LG3 = 2.857142874366239149e-01, LG4 = 2.222219843214978396e-01,
                   LG5 = 1.818357216161805012e-01, LG6 = 1.531383769920937332e-01,
                   LG7 = 1.479819860511658591e-01;
  const double f = from_bits(u) - 1.0;
  const double hfsq = 0.5 * f * f, s = f / (2.0 + f), z = s * s, w = z * z;
  const double r = z * (LG1 + w * (LG3 + w * (LG5 + w * LG7))) + w * (LG2 + w * (LG4 + w * LG6));
  parts = {k, f, hfsq, s * (hfsq + r)};
  return true;
}

double special_log(double x) {
  if (x == 0) return -HUGE_VAL;
  if (x < 0 || std::isnan(x)) return std::numeric_limits<double>::quiet_NaN();
  return x;  // +inf
}

constexpr double LN2_HI = 6.93147180369123816490e-01, LN2_LO = 1.90821492927058770002e-10;

// log(x) as hi + lo, hi holding its leading 32 bits so a product with it stays exact longer.
void log_double(const LogParts& p, double& hi, double& lo) {
  const double dk = p.k;
  double h = p.f - p.hfsq;
  h = from_bits(bits_of(h) & 0xffffffff00000000);
  // hfsq's own rounding error goes in too: a power amplifies it (10^300 has y log x near 690).
  const double hfsq_error = 0.5 * product_error(p.f, p.f, p.f * p.f);
  const double l = ((p.f - h) - p.hfsq) + (p.tail - hfsq_error);
  const double a = dk * LN2_HI;  // exact: LN2_HI has 32 significant bits
  hi = a + h;
  lo = (a - hi) + h + (l + dk * LN2_LO);
}

double atan_reduced(double x, int id) {
  constexpr double ATAN_HI[] = {4.63647609000806093515e-01, 7.85398163397448278999e-01,
                                9.82793723247329054082e-01, 1.57079632679489655800e+00};
  constexpr double ATAN_LO[] = {2.26987774529616870924e-17, 3.06161699786838301793e-17,
                                1.39033110312309984516e-17, 6.12323399573676603587e-17};
  constexpr double AT[] = {
      3.33333333333329318027e-01,  -1.99999999998764832476e-01, 1.42857142725034663711e-01,
      -1.11111104054623557880e-01, 9.09088713343650656196e-02,  -7.69187620504482999495e-02,
      6.66107313738753120669e-02,  -5.83357013379057348645e-02, 4.97687799461593236017e-02,
      -3.65315727442169155270e-02, 1.62858201153657823623e-02};
  const double z = x * x, w = z * z;
  const double s1 =
      z * (AT[0] + w * (AT[2] + w * (AT[4] + w * (AT[6] + w * (AT[8] + w * AT[10])))));
  const double s2 = w * (AT[1] + w * (AT[3] + w * (AT[5] + w * (AT[7] + w * AT[9]))));
  if (id < 0) return x - x * (s1 + s2);
  const auto i = static_cast<std::size_t>(id);
  return ATAN_HI[i] - ((x * (s1 + s2) - ATAN_LO[i]) - x);
}

// atan(x) for x >= 0.
double atan_positive(double x) {
  if (x >= 0x1p66) return 1.57079632679489655800e+00;
  if (x < 0.4375) return x < 0x1p-27 ? x : atan_reduced(x, -1);
  if (x < 0.6875) return atan_reduced((2.0 * x - 1.0) / (2.0 + x), 0);
  if (x < 1.1875) return atan_reduced((x - 1.0) / (x + 1.0), 1);
  if (x < 2.4375) return atan_reduced((x - 1.5) / (1.0 + 1.5 * x), 2);
  return atan_reduced(-1.0 / x, 3);
}

}  // namespace

void exact_sincos(double x, double& sine, double& cosine) {
  if (!std::isfinite(x)) {
    sine = cosine = x - x;
    return;
  }
  double y0 = x, y1 = 0;
  const int n = std::fabs(x) <= 0.785398163397448279 ? 0 : reduce_half_pi(x, y0, y1);
  const double s = kernel_sin(y0, y1), c = kernel_cos(y0, y1);
  switch (n) {
    case 0: sine = s, cosine = c; break;
    case 1: sine = c, cosine = -s; break;
    case 2: sine = -s, cosine = -c; break;
    default: sine = -c, cosine = s; break;
  }
}

double exact_sin(double x) {
  double s = 0, c = 0;
  exact_sincos(x, s, c);
  return s;
}

double exact_cos(double x) {
  double s = 0, c = 0;
  exact_sincos(x, s, c);
  return c;
}

double exact_exp(double x) {
  constexpr double INV_LN2 = 1.44269504088896338700e+00;
  constexpr double P1 = 1.66666666666666019037e-01, P2 = -2.77777777770155933842e-03,
                   P3 = 6.61375632143793436117e-05, P4 = -1.65339022054652515390e-06,
                   P5 = 4.13813679705723846039e-08;
  if (std::isnan(x)) return x;
  if (x > 709.782712893383973096) return HUGE_VAL;
  if (x < -745.13321910194110842) return 0;
  if (std::fabs(x) < 0x1p-28) return 1 + x;
  int k = 0;
  double hi = x, lo = 0;
  if (std::fabs(x) > 0.5 * LN2_HI) {
    const double fk = std::nearbyint(x * INV_LN2);
    k = static_cast<int>(fk);
    hi = x - fk * LN2_HI;
    lo = fk * LN2_LO;
    x = hi - lo;
  }
  const double xx = x * x;
  const double c = x - xx * (P1 + xx * (P2 + xx * (P3 + xx * (P4 + xx * P5))));
  const double y = 1 + (x * c / (2 - c) - lo + hi);
  return k == 0 ? y : scale_by_power_of_two(y, k);
}

double exact_log(double x) {
  LogParts p;
  if (!log_parts(x, p)) return special_log(x);
  const double dk = p.k;
  return p.tail + dk * LN2_LO - p.hfsq + p.f + dk * LN2_HI;
}

double exact_log10(double x) {
  constexpr double IVLN10_HI = 4.34294481878168880939e-01, IVLN10_LO = 2.50829467116452752298e-11;
  constexpr double LOG10_2HI = 3.01029995663611771306e-01, LOG10_2LO = 3.69423907715893078616e-13;
  LogParts p;
  if (!log_parts(x, p)) return special_log(x);
  double hi = p.f - p.hfsq;
  hi = from_bits(bits_of(hi) & 0xffffffff00000000);
  const double lo = p.f - hi - p.hfsq + p.tail;
  const double dk = p.k;
  double val_hi = hi * IVLN10_HI;
  const double y = dk * LOG10_2HI;
  double val_lo = dk * LOG10_2LO + (lo + hi) * IVLN10_LO + lo * IVLN10_HI;
  const double w = y + val_hi;
  val_lo += (y - w) + val_hi;
  val_hi = w;
  return val_lo + val_hi;
}

double exact_pow(double x, double y) {
  if (y == 0 || x == 1) return 1;
  if (std::isnan(x) || std::isnan(y)) return x + y;
  const bool whole = std::nearbyint(y) == y;
  if (x == 10 && whole && std::fabs(y) <= 22) {
    // Every power of ten to 10^22 is a double, and one division rounds once.
    const double p = EXACT_POWERS_OF_TEN[static_cast<int>(std::fabs(y))];
    return y > 0 ? p : 1 / p;
  }
  if (x < 0) {
    if (!whole) return std::numeric_limits<double>::quiet_NaN();
    const double m = exact_pow(-x, y);
    return std::fmod(y, 2) != 0 ? -m : m;
  }
  if (x == 0) return y > 0 ? 0 : HUGE_VAL;
  if (std::isinf(x)) return y > 0 ? HUGE_VAL : 0;
  if (std::isinf(y)) return (x > 1) == (y > 0) ? HUGE_VAL : 0;
  // ln 10 to twice the precision (the decibels' base), else log x from its parts.
  double l_hi = 2.302585092994046, l_lo = -2.1707562233822494e-16;
  if (x != 10) {
    LogParts parts;
    log_parts(x, parts);
    log_double(parts, l_hi, l_lo);
  }
  const double t = y * l_hi;
  if (t > 710) return HUGE_VAL;
  if (t < -746) return 0;
  const double t_lo = product_error(y, l_hi, t) + y * l_lo;
  const double s = t + t_lo;
  const double s_lo = t_lo - (s - t);
  const double e = exact_exp(s);
  return e + e * s_lo;
}

int decimal_exponent(double x) {
  const double a = std::fabs(x);
  if (a >= 1e-300 && a < 1e300) {
    // a = m 2^e with m in [1, 2): log10 a lies within 0.31 above e log10 2, whose floor is
    // (e 78913) >> 18 (log10 2 to six digits, an arithmetic shift), so the place is that or the
    // next; where it were neither, the test below leaves the answer to exact_log10.
    const int e = biased_exponent(a) - 1023;
    int k = (e * 78913) >> 18;
    k += a >= power_of_ten(k + 1) ? 1 : 0;
    // Beyond a millionth of a power of ten log10 a is far from a whole number: exact_log10,
    // within an ulp of it, has the same floor. Nearer, it alone decides.
    if (a > power_of_ten(k) * (1 + 1e-6) && a < power_of_ten(k + 1) * (1 - 1e-6)) return k;
  }
  return static_cast<int>(std::floor(exact_log10(a)));
}

double exact_hypot(double x, double y) {
  x = std::fabs(x);
  y = std::fabs(y);
  if (std::isinf(x) || std::isinf(y)) return HUGE_VAL;
  if (std::isnan(x) || std::isnan(y)) return x + y;
  if (x < y) std::swap(x, y);
  if (y == 0 || biased_exponent(x) - biased_exponent(y) > 64) return x + y;
  double scale = 1;
  if (x > 0x1p500) {
    x *= 0x1p-600, y *= 0x1p-600, scale = 0x1p600;
  } else if (y < 0x1p-500) {
    x *= 0x1p600, y *= 0x1p600, scale = 0x1p-600;
  }
  // x^2 + y^2 to twice the precision, then one Newton step on its square root.
  const double xx = x * x, yy = y * y;
  const double xx_err = product_error(x, x, xx), yy_err = product_error(y, y, yy);
  const double s = xx + yy;
  const double s_lo = (xx - s) + yy + xx_err + yy_err;
  const double r = std::sqrt(s);
  const double rr = r * r;
  const double d = ((s - rr) - product_error(r, r, rr)) + s_lo;
  return (r + d / (2 * r)) * scale;
}

double exact_atan2(double y, double x) {
  constexpr double PI = 3.1415926535897931160E+00, PI_LO = 1.2246467991473531772E-16;
  if (std::isnan(x) || std::isnan(y)) return x + y;
  const bool y_negative = std::signbit(y), x_negative = std::signbit(x);
  if (y == 0) return x_negative ? (y_negative ? -PI : PI) : y;
  if (x == 0) return y_negative ? -PI / 2 : PI / 2;
  double z = 0;
  if (std::isinf(x)) {
    z = std::isinf(y) ? PI / 4 : 0;
    if (x_negative) z = std::isinf(y) ? 3 * PI / 4 : PI;
    return y_negative ? -z : z;
  }
  const int ex = biased_exponent(x), ey = biased_exponent(y);
  if (std::isinf(y) || ey - ex > 64) return y_negative ? -PI / 2 : PI / 2;
  z = x_negative && ex - ey > 64 ? 0 : atan_positive(std::fabs(y / x));
  if (x_negative) z = PI - (z - PI_LO);
  return y_negative ? -z : z;
}

}  // namespace keplo
