// The program's entry point in a browser tab. The page calls keplo_run (an async export, through
// Asyncify) with the data file's directory as the current one, and starts it again when it ends:
// a page has no shell to go back to.

#include <emscripten.h>
#include <sys/stat.h>

#include <cstdio>
#include <exception>

#include "app/driver.h"
#include "screen/text_screen.h"
#include "store/data_file.h"
#include "web/browser_console.h"

namespace {

// How a run ended, as the page tells it.
enum RunEnd { SAVED = 0, ENDED_UNSAVED = 1, FAILED = 2, RESTART = 3 };

// Which file the data file's name stands for: a save renames a fresh file over it, so a
// successful save always shows as another file (or as a file where there was none).
struct FileIdentity {
  bool exists = false;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

FileIdentity identity_of(const char* path) {
  struct stat st {};
  if (::stat(path, &st) != 0) return {};
  return {true, st.st_ino};
}

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE int keplo_run() {
  const FileIdentity before = identity_of(keplo::DATA_FILE_NAME);
  try {
    keplo::TextScreen screen;
    keplo::BrowserConsole console(screen);
    // The last frame stays on the page (a failure's message, say) under the page's notice.
    const int status = keplo::run_program(screen, console, keplo::DATA_FILE_NAME);
    if (status == keplo::EXIT_UNCAUGHT) return FAILED;
    return identity_of(keplo::DATA_FILE_NAME) == before ? ENDED_UNSAVED : SAVED;
  } catch (const keplo::RestartRequested&) {
    return RESTART;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "keplo: %s\n", error.what());
    return FAILED;
  }
}
