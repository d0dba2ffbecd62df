#pragma once
// The complex numbers of the trace path, with every operation written out. std::complex's
// division, abs, arg and norm take different algorithms in libstdc++ and libc++ (norm is |z|^2
// through hypot in one, x^2 + y^2 in the other), so the native and WebAssembly builds would
// disagree in the last bits; these use IEEE arithmetic and numeric/exact_math only:
// (a + ib)(c + id) = (ac - bd) + i(ad + bc), division by Smith's method (R. L. Smith, "Algorithm
// 116: Complex division", CACM 5(8), 1962), which does not overflow for large parts.

#include <complex>
#include <concepts>

#include "numeric/exact_math.h"

namespace keplo {

// x + iy in doubles; converts to and from std::complex<double> (the Touchstone reader's storage),
// so data pass in and out unchanged.
class Complex {
 public:
  constexpr Complex(double re = 0, double im = 0) : re_(re), im_(im) {}
  constexpr Complex(const std::complex<double>& z) : re_(z.real()), im_(z.imag()) {}
  constexpr operator std::complex<double>() const { return {re_, im_}; }

  constexpr double real() const { return re_; }
  constexpr double imag() const { return im_; }
  constexpr void real(double re) { re_ = re; }
  constexpr void imag(double im) { im_ = im; }

  Complex& operator+=(Complex z) { return *this = *this + z; }
  Complex& operator-=(Complex z) { return *this = *this - z; }
  Complex& operator*=(Complex z) { return *this = *this * z; }
  Complex& operator/=(Complex z) { return *this = *this / z; }
  Complex& operator*=(double a) { return *this = *this * a; }
  Complex& operator/=(double a) { return *this = *this / a; }

  friend constexpr Complex operator-(Complex z) { return {-z.re_, -z.im_}; }
  friend constexpr Complex operator+(Complex a, Complex b) {
    return {a.re_ + b.re_, a.im_ + b.im_};
  }
  friend constexpr Complex operator-(Complex a, Complex b) {
    return {a.re_ - b.re_, a.im_ - b.im_};
  }
  friend constexpr Complex operator+(Complex a, double b) { return {a.re_ + b, a.im_}; }
  friend constexpr Complex operator+(double a, Complex b) { return {a + b.re_, b.im_}; }
  friend constexpr Complex operator-(Complex a, double b) { return {a.re_ - b, a.im_}; }
  friend constexpr Complex operator-(double a, Complex b) { return {a - b.re_, -b.im_}; }
  friend constexpr Complex operator*(Complex a, double b) { return {a.re_ * b, a.im_ * b}; }
  friend constexpr Complex operator*(double a, Complex b) { return {a * b.re_, a * b.im_}; }
  friend constexpr Complex operator/(Complex a, double b) { return {a.re_ / b, a.im_ / b}; }
  friend constexpr Complex operator/(double a, Complex b) { return Complex(a) / b; }
  friend constexpr Complex operator*(Complex a, Complex b) {
    return {a.re_ * b.re_ - a.im_ * b.im_, a.re_ * b.im_ + a.im_ * b.re_};
  }
  // Smith's division: the larger of c and d divides first, so no intermediate overflows.
  friend constexpr Complex operator/(Complex a, Complex b) {
    const double c = b.re_, d = b.im_;
    if ((c < 0 ? -c : c) >= (d < 0 ? -d : d)) {
      const double r = d / c, den = c + d * r;
      return {(a.re_ + a.im_ * r) / den, (a.im_ - a.re_ * r) / den};
    }
    const double r = c / d, den = c * r + d;
    return {(a.re_ * r + a.im_) / den, (a.im_ * r - a.re_) / den};
  }
  friend constexpr bool operator==(Complex a, Complex b) {
    return a.re_ == b.re_ && a.im_ == b.im_;
  }

 private:
  double re_;
  double im_;
};

// Templates that take a Complex only: a real argument in this namespace is then an error, not a
// silent conversion to Complex (unqualified abs(x) here would otherwise find these first).
// x - iy.
template <std::same_as<Complex> Z>
constexpr Complex conj(Z z) {
  return {z.real(), -z.imag()};
}
// x^2 + y^2 (no square root).
template <std::same_as<Complex> Z>
constexpr double norm(Z z) {
  return z.real() * z.real() + z.imag() * z.imag();
}
// |z| = hypot(x, y).
template <std::same_as<Complex> Z>
double abs(Z z) {
  return exact_hypot(z.real(), z.imag());
}
// The angle atan2(y, x) in [-pi, pi].
template <std::same_as<Complex> Z>
double arg(Z z) {
  return exact_atan2(z.imag(), z.real());
}
// r (cos theta + i sin theta).
inline Complex polar(double r, double theta) {
  double s = 0, c = 0;
  exact_sincos(theta, s, c);
  return {r * c, r * s};
}

}  // namespace keplo
