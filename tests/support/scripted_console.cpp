#include "support/scripted_console.h"

#include <utility>

namespace keplo::test {

KeyCode ch(char c) { return KeyCode::character(static_cast<std::uint8_t>(c)); }
KeyCode ext(unsigned scan) { return KeyCode::extended(static_cast<std::uint8_t>(scan)); }

ScriptedConsole& ScriptedConsole::type(std::vector<KeyCode> keys) {
  batches_.push_back(std::move(keys));
  actions_.push_back(std::exchange(next_action_, nullptr));
  return *this;
}

ScriptedConsole& ScriptedConsole::then(std::function<void()> action) {
  next_action_ = std::move(action);
  return *this;
}

ScriptedConsole& ScriptedConsole::type_text(std::string_view text) {
  for (char c : text) type({ch(c)});
  return *this;
}

ScriptedConsole& ScriptedConsole::type_ahead(std::string_view text) {
  std::vector<KeyCode> batch;
  for (char c : text) batch.push_back(ch(c));
  return type(std::move(batch));
}

ScriptedConsole& ScriptedConsole::press(KeyCode key) { return type({key}); }

void ScriptedConsole::release_batch() {
  if (watched_) history_.push_back(*watched_);
  if (batches_.empty()) throw ScriptExhausted{};
  if (actions_.front()) actions_.front()();
  for (const KeyCode& k : batches_.front()) typed_.push_back(k);
  batches_.pop_front();
  actions_.pop_front();
}

KeyCode ScriptedConsole::poll_key() {
  if (typed_.empty()) return {};
  KeyCode k = typed_.front();
  typed_.pop_front();
  return k;
}

KeyCode ScriptedConsole::wait_key() {
  while (typed_.empty()) release_batch();
  return poll_key();
}

void ScriptedConsole::wait_for_input() {
  if (typed_.empty()) release_batch();
}

void ScriptedConsole::discard_pending() {
  discarded += static_cast<int>(typed_.size());
  typed_.clear();
}

}  // namespace keplo::test
