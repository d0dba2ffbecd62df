#pragma once
// A calibration as a JSON file: the kit, the calibration's frequencies and the raw measurements of
// every standard, with what measured them and when. The error terms are not stored: they are
// solved again from the standards on reading, so the file cannot hold terms that disagree with
// its own measurements.
//
//   {"format": "keplo-calibration", "version": 1, "instrument": "...", "created": "...",
//    "kit": {"z0_ohm": 50, "open": {"offset_delay_s": 0, "offset_loss_ohm_per_s": 0,
//            "offset_z0_ohm": 50, "c": [C0, C1, C2, C3]}, "short": {... "l": [L0..L3]},
//            "load": {... "load_ohm": 50}, "thru": {"offset_delay_s": 0, ...},
//            "tolerances": {"open_c0_f": 0, "short_l0_h": 0, "open_delay_s": 0,
//                           "short_delay_s": 0, "thru_delay_s": 0, "load_ohm": 0}
//                          (standard uncertainties; only when the kit has any)},
//    "hz": [...], "short": [[re, im], ...], "open": [...], "load": [...], "thru_s11": [...],
//    "thru_s21": [...], "isolation": [...] (only when measured)}
//
// read_calibration throws InstrumentError (CALIBRATION) naming what is wrong: not JSON, another
// format, a missing member, a number that is not finite, lengths that differ.

#include <string>
#include <string_view>

#include "instrument/calibration.h"

namespace keplo {

std::string calibration_json(const Calibration& cal);
Calibration read_calibration(std::string_view text);

// A kit alone, in the "kit" member's form (keplo cal --kit FILE).
CalKit read_kit(std::string_view text);

}  // namespace keplo
