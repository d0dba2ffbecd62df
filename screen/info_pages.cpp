#include "screen/info_pages.h"

#include <span>
#include <string>
#include <string_view>

namespace keplo {

namespace {

constexpr int FIRST_ROW = 2;
constexpr int TITLE_COLOR = 3;
constexpr int TEXT_COLOR = 7;

// One row of a page: the text after `indent` spaces. An empty text leaves the row blank.
struct PageLine {
  int indent;
  std::string_view text;
};

constexpr PageLine EMPTY{0, ""};

// Page 1, rows 2 to 5: the heading, drawn in the title colour.
constexpr PageLine PAGE_1_HEADING[] = {
    {4, "****   Information of Keplo  program   ****"},
    EMPTY,
    {41, "22 Dec 2026   The Keplo developers"},
    EMPTY,
};

// Page 1, rows 6 to 23.
constexpr PageLine PAGE_1_BODY[] = {
    {4, "This program is intented for measuring low frequency multiturn coils,"},
    {4, "in which the parasitic parallel capacitance cannot be neglected."},
    EMPTY,
    EMPTY,
    {4, "Measurement"},
    EMPTY,
    {4, "The coil, with a known capacitor over it, is connected in series to "},
    {4, "a 50 ohm transmission line between an RF signal generator and an "},
    {4, "RF-power measuring device."},
    {4, "The notch frequency and notch depth are recorded with two different "},
    {4, "capacitors."},
    {4, "Port impedances must be 50 ohm, because that is assumed in calculations."},
    EMPTY,
    {4, "The measuring device can be a spectrum analyzer, a calibrated receiver"},
    {4, "or a sensitive RF power meter. The RF generator should have a digital"},
    {4, "frequency readout. An external counter can be used if that does not affect"},
    {4, "output impedance."},
    {50, "(esc. out, spacebar more)"},
};

// Page 2, rows 2 to 8.
constexpr PageLine PAGE_2[] = {
    EMPTY,
    EMPTY,
    {4, "Keys:"},
    EMPTY,
    {4, "Just use component indexes."},
    EMPTY,
    {48, "(esc. out   spacebar more)"},
};

// Page 3, rows 2 to 26: terms of use, disclaimer and where the program comes from.
constexpr PageLine PAGE_3[] = {
    {13, "****         A note to the user           ****"},
    EMPTY,
    {4, "You may use this program personally and copy it freely to a friend."},
    EMPTY,
    {4, "Personal use is free, and so is commercial use: the program is released"},
    {4, "under the MIT licence (see the file LICENSE)."},
    EMPTY,
    {4, "This program may save you working time in radio-frequency work."},
    {4, "If you want to use it more widely, or adapt it to your own needs,"},
    {4, "you are welcome to: its source code is open to everyone."},
    {4, "Some tailoring is possible by changing the source code, for example"},
    {4, "the texts, the colours or the number formats."},
    EMPTY,
    {4, "The program is believed to calculate correctly, but it is provided"},
    {4, "without warranty of any kind, express or implied. The developers take"},
    {4, "no responsibility for any loss or damage caused with it or by the use"},
    {4, "of its results."},
    EMPTY,
    {19, "The Keplo developers"},
    {19, "Source code and contact: see the README file"},
    {19, "that comes with the program."},
    EMPTY,
    {4, "Keplo is distributed as source code; see the README for where to get it."},
    EMPTY,
    {40, "(esc. out   spacebar back)"},
};

void print_lines(TextScreen& screen, std::span<const PageLine> lines) {
  for (const PageLine& line : lines) {
    if (line.text.empty()) {
      screen.print_line("");
      continue;
    }
    std::string text(static_cast<std::size_t>(line.indent), ' ');
    text += line.text;
    screen.print_line(text);
  }
}

void draw_page_1(TextScreen& screen) {
  screen.clear(ClearVariant::GRAPHICS);
  screen.clear(ClearVariant::ALL);
  screen.locate(FIRST_ROW, 1);
  screen.set_color(TITLE_COLOR);
  print_lines(screen, PAGE_1_HEADING);
  screen.set_color(TEXT_COLOR);
  print_lines(screen, PAGE_1_BODY);
}

// No colour is set: page 2 keeps the one that page 1 left in force.
void draw_page_2(TextScreen& screen) {
  screen.clear(ClearVariant::GRAPHICS);
  screen.clear(ClearVariant::ALL);
  screen.locate(FIRST_ROW, 1);
  print_lines(screen, PAGE_2);
}

void draw_page_3(TextScreen& screen) {
  screen.clear(ClearVariant::ACTIVE);
  screen.locate(FIRST_ROW, 1);
  screen.set_color(TEXT_COLOR);
  print_lines(screen, PAGE_3);
}

}  // namespace

void draw_information_page(TextScreen& screen, int page) {
  switch (page) {
    case 1: draw_page_1(screen); break;
    case 2: draw_page_2(screen); break;
    case 3: draw_page_3(screen); break;
    default: break;
  }
}

}  // namespace keplo
