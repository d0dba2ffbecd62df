#include "cli/interrupt.h"

namespace keplo {

namespace {

volatile std::sig_atomic_t g_interrupted = 0;
constexpr int SIGNALS[3] = {SIGINT, SIGTERM, SIGHUP};

void on_signal(int sig) { g_interrupted = sig; }

}  // namespace

InterruptGuard::InterruptGuard() {
  g_interrupted = 0;
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a waiting poll() returns at once
  for (int i = 0; i < 3; ++i) sigaction(SIGNALS[i], &action, &previous_[i]);
}

InterruptGuard::~InterruptGuard() {
  for (int i = 0; i < 3; ++i) sigaction(SIGNALS[i], &previous_[i], nullptr);
}

const volatile std::sig_atomic_t* InterruptGuard::flag() const { return &g_interrupted; }

}  // namespace keplo
