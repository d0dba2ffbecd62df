#pragma once
// The entry of one measured value, from the index selection to the stored value.

#include "coil/measurements.h"
#include "keys/console.h"
#include "screen/main_screen.h"
#include "screen/text_screen.h"

namespace keplo {

enum class QuantityLetter { A, C, f };

enum class EntryOutcome { VALUE_STORED, ABANDONED, EXIT_REQUESTED, INFORMATION_REQUESTED };

// Waits for the index (1 or 2) after the hint, reads the value, stores it (A1, A2 as magnitudes)
// and writes its value line again.
EntryOutcome enter_value(QuantityLetter letter, MeasurementSet& m, TextScreen& screen,
                         Console& console);

}  // namespace keplo
