#pragma once
// The main screen: title and key bars, description, the six value lines, the entry line and the
// ten result lines, each at its fixed place and colour.

#include <array>
#include <string>
#include <string_view>

#include "coil/measurements.h"
#include "screen/text_screen.h"

namespace keplo {

// One rendered line of the main screen: where it stands and its text (the picture's full width).
struct ScreenLine {
  int row = 0;
  int column = 0;
  std::string text;
};

// The value line of quantity `q`.
ScreenLine value_line(Quantity q, const MeasurementSet& m);
// The ten result lines: Rp1, Rs1, X1, Q1, Rp2, Rs2, X2, Q2, L, Co.
std::array<ScreenLine, 10> result_lines(const CoilResults& r);

void draw_main_screen(TextScreen& screen, const MeasurementSet& m);
void draw_bars(TextScreen& screen);
void show_value_line(TextScreen& screen, Quantity q, const MeasurementSet& m);
void show_results(TextScreen& screen, const CoilResults& r);
void show_index_hint(TextScreen& screen);
void clear_entry_line(TextScreen& screen);

// The two notice lines below the results (rows 22 and 23): why the data file was not read or not
// written, and what F7 does now. Each is cut or padded to the lines' width; empty text blanks it.
void show_notice(TextScreen& screen, std::string_view first, std::string_view second);

}  // namespace keplo
