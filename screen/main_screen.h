#pragma once
// The main screen: title and key bars, description, the six value lines, the entry line and the
// ten result lines, each at its fixed place and colour.

#include "model/measurements.h"
#include "screen/text_screen.h"

namespace keplo {

void draw_main_screen(TextScreen& screen, const MeasurementSet& m);
void draw_bars(TextScreen& screen);
void show_value_line(TextScreen& screen, Quantity q, const MeasurementSet& m);
void show_results(TextScreen& screen, const CoilResults& r);
void show_index_hint(TextScreen& screen);
void clear_entry_line(TextScreen& screen);

}  // namespace keplo
