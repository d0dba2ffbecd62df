#pragma once
// The three information pages, each drawn whole on a blank screen (text window rows 1 to 30).

#include "screen/text_screen.h"

namespace keplo {

// Clears the screen as the page requires and writes its rows; page is 1, 2 or 3.
void draw_information_page(TextScreen& screen, int page);

}  // namespace keplo
