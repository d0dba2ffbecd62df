#pragma once
// The information pages: three pages in a ring, turned and left by single keys.

#include "keys/console.h"
#include "screen/text_screen.h"

namespace keplo {

// Shows page 1, turns the pages until Esc, F7 or a key matching them; returns with the screen
// blank and the text window rows 1 to 28.
void show_information_pages(TextScreen& screen, Console& console);

}  // namespace keplo
