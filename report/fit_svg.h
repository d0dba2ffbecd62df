#pragma once
// The picture of a fit, as one self-contained SVG 1.1 document: 1/(2 pi f)^2 against C with each
// point's error bars and the fitted line down to its crossing at C = -Co, the residuals below,
// and, when the points have depths, the notch each measurement predicts in the 50-ohm line.

#include <string>
#include <vector>

#include "fit/fit.h"

namespace keplo {

// `fit` is fit_coil(points, tolerances); `notes` are lines of text put at the foot (the
// correlation, the predictions, the warnings). Never fails: values that cannot be drawn are left
// out, so the text holds no NaN or infinity whatever the input.
std::string fit_svg(const std::vector<FitPoint>& points, const FitResult& fit,
                    const Tolerances& tolerances, const std::vector<std::string>& notes = {});

}  // namespace keplo
