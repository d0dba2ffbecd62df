#include "keys/console.h"

namespace keplo {

KeyCode next_key(Console& console) {
  for (;;) {
    KeyCode code = console.poll_key();
    if (!code.empty()) return code;
    console.wait_for_input();
  }
}

}  // namespace keplo
