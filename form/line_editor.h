#pragma once
// Typed entry of one value on the screen: the line editor and the prompt-and-retry loop.

#include <string>
#include <string_view>

#include "keys/console.h"
#include "screen/text_screen.h"

namespace keplo {

// Thrown by edit_line on the break key (Ctrl+C, Ctrl+Break) after it has written "*Break*" behind
// the typed text; the driver finishes the break end.
struct BreakRequested {};

inline constexpr int MAX_LINE_LENGTH = 255;

// Edits one line at the cursor until Enter; returns the whole line.
std::string edit_line(TextScreen& screen, Console& console);

// Writes the prompt and "? ", edits a line and parses it; answers a rejected line on the rows
// below and asks again. Returns only an accepted value.
float read_number(TextScreen& screen, Console& console, std::string_view prompt);

}  // namespace keplo
