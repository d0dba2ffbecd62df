#pragma once
// The elementary functions of the trace path, the same bits on every build. The C libraries round
// sin, exp, hypot and the rest each their own way (glibc natively, musl in WebAssembly), so the
// resonance fits and their reports use these instead: argument reduction and polynomials written
// with IEEE +, -, *, / and sqrt only, which both builds round correctly. Each is within about one
// ulp of the true value (the exact figures are in tests/numeric/exact_math_test.cpp).
//
//   exact_sin, exact_cos   of x in radians; |x| beyond 2^20 pi/2 keeps the bits but loses accuracy
//   exact_sincos           both at once, one reduction
//   exact_exp, exact_log   e^x and the natural logarithm
//   exact_log10            log10(x); exact at the powers of ten
//   exact_pow              x^y for x >= 0 (10^n to the nearest for |n| <= 22)
//   exact_hypot            sqrt(x^2 + y^2) without overflow or underflow
//   exact_atan2            the angle of (x, y) in [-pi, pi]

namespace keplo {

double exact_sin(double x);
double exact_cos(double x);
void exact_sincos(double x, double& sine, double& cosine);
double exact_exp(double x);
double exact_log(double x);
double exact_log10(double x);
double exact_pow(double x, double y);
double exact_hypot(double x, double y);
double exact_atan2(double y, double x);

}  // namespace keplo
