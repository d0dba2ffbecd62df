#include "form/information_pages.h"

#include "screen/info_pages.h"

namespace keplo {

namespace {

constexpr int LEAVE = 0;

// The page a key leads to from `page`, LEAVE, or `page` itself when the key does nothing there.
int page_after_key(int page, const KeyCode& key) {
  if (last_byte_is(key, keys::ESC) || last_byte_is(key, keys::F7)) return LEAVE;
  if (page == 1) return is_key(key, ' ') ? 2 : page;
  if (is_key(key, ' ') || last_byte_is(key, keys::PGDN)) return page == 2 ? 3 : 1;
  return page;
}

int wait_for_page_key(int page, Console& console) {
  for (;;) {
    int next = page_after_key(page, next_key(console));
    if (next != page) return next;
  }
}

}  // namespace

void show_information_pages(TextScreen& screen, Console& console) {
  screen.set_text_window(1, 30);
  int page = 1;
  while (page != LEAVE) {
    draw_information_page(screen, page);
    page = wait_for_page_key(page, console);
  }
  screen.clear(ClearVariant::ACTIVE);
  screen.set_text_window(1, 28);
}

}  // namespace keplo
