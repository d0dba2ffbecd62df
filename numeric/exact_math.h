#pragma once
// The elementary functions of the trace path, the same bits on every build. The C libraries round
// sin, exp, hypot and the rest each their own way (glibc natively, musl in WebAssembly), so the
// resonance fits and their reports use these instead: argument reduction and polynomials written
// with IEEE +, -, *, / and sqrt only, which both builds round correctly. Each is within about one
// ulp of the true value (the exact figures are in tests/numeric/exact_math_test.cpp).

namespace keplo {

// sin x and cos x of x in radians; beyond |x| = 2^20 pi/2 the bits stay the same on every build
// but the accuracy falls off.
double exact_sin(double x);
double exact_cos(double x);
// Both at once, from one argument reduction.
void exact_sincos(double x, double& sine, double& cosine);
// e^x, and the natural logarithm of x > 0.
double exact_exp(double x);
double exact_log(double x);
// log10 x, exact at the powers of ten.
double exact_log10(double x);
// x^y for x >= 0; 10^n is the nearest double for |n| <= 22.
double exact_pow(double x, double y);
// floor(exact_log10(|x|)) for a finite x other than 0, the place of its first digit: from a
// table of powers of ten, as fast as a comparison, where no power of ten is near.
int decimal_exponent(double x);
// sqrt(x^2 + y^2) without overflow or underflow in between.
double exact_hypot(double x, double y);
// The angle of the point (x, y) in [-pi, pi].
double exact_atan2(double y, double x);

}  // namespace keplo
