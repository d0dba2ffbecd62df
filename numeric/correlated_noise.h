#pragma once
// The covariance of least-squares fits (numeric/complex_lsq.h) when the noise is correlated from
// one point to the next: a stationary AR(1) series along the points, n_i = rho n_(i-1) + e_i, in
// the real and in the imaginary parts alike, the two parts independent, each of variance sigma^2
// at every point. The engine's covariance assumes independent points and understates u for such
// noise by about sqrt((1 + rho) / (1 - rho)) where the model varies slowly along the points, and
// by less where it varies as fast as the noise's correlation does; this one holds for either.
// Pure: no printing, no files.
//
// To first order a fit's parameters move by A^-1 sum_i g_i n_i, A its normal matrix and g_i its
// point's weighted derivatives w_i^2 J_i, so the joint covariance of fits of the same data is
// A^-1 (sigma^2 sum_ij rho^|i-j| g_i g_j^T) A^-1 (A block-diagonal, a block a fit): one pass over
// the points, by h_i = rho (h_(i-1) + g_(i-1)), the correlated sum of the points before i. At
// rho = 0 it is the engine's own covariance (the sandwich for a weighted fit).

#include <span>
#include <vector>

#include "numeric/complex_lsq.h"

namespace keplo {

// A fit at its minimum: its model, its parameters and its weights (empty: all 1).
struct FitAtMinimum {
  const ComplexModel* model = nullptr;
  std::span<const double> p;
  std::span<const double> weights;
};

// The joint covariance of the fits' parameters, stacked in the fits' order: m x m row-major, m
// the sum of their parameter counts. All the models run over the same points; rho is the noise's
// lag-1 correlation (0 <= rho < 1), sigma its standard deviation per real component. Empty when
// a fit's normal matrix is singular.
std::vector<double> ar1_covariance(std::span<const FitAtMinimum> fits, double rho, double sigma);

// The AR(1) noise that leaves in a fit's residuals what they show: their lag-1 autocorrelation
// (sum_i Re(r_i conj(r_(i-1))) / sum |r|^2) and their sum of squares rss. The residuals are
// (I - H) n, H the fit's hat matrix, and the fit takes up part of the noise, the slow part most:
// they come out less correlated and smaller than the noise (at rho 0.9 on 401 points of a
// resonance, 0.878 and 7 % in sigma). E[r^T Q r] = sigma^2 tr((I - H)^T Q (I - H) R), for the
// sum of squares and for the lag-1 sum, from the same sums over the points as ar1_covariance;
// rho is found by a few rounds of rho <- rho + (observed - expected(rho)), then sigma. Residuals
// that no AR(1) noise leaves (more correlated than any such noise's after the fit: a shape the
// model lacks, a slow wave rather than noise) give their own rho and sqrt(rss / (2N - n)).
struct Ar1Noise {
  double rho = 0;
  double sigma = 0;
};
Ar1Noise ar1_noise(const FitAtMinimum& fit, double observed_rho, double rss);

}  // namespace keplo
