#include "store/measurement_reader.h"

#include <utility>

#include "coil/run_failure.h"

namespace keplo {

namespace {

constexpr char NUL = 0;
constexpr char TAB = 9;
constexpr char LF = 10;
constexpr char CR = 13;
constexpr char UTF8_BOM[] = {'\xEF', '\xBB', '\xBF'};

}  // namespace

MeasurementReader::MeasurementReader(MeasurementSet& m, std::string where)
    : m_(m), where_(std::move(where)) {}

float& MeasurementReader::field(int index) {
  switch (index) {
    case 0: return m_.f1;
    case 1: return m_.f2;
    case 2: return m_.A1;
    case 3: return m_.A2;
    case 4: return m_.C1;
    default: return m_.C2;
  }
}

bool MeasurementReader::feed(std::string_view bytes) {
  for (char c : bytes) {
    if (state_ == State::DONE || data_ended_) return false;
    if (c == END_OF_DATA) {
      data_ended_ = true;
      return false;
    }
    // The byte-order mark Windows' Notepad puts in front of UTF-8 text.
    if (bom_matched_ >= 0 && bom_matched_ < 3) {
      if (c == UTF8_BOM[bom_matched_]) {
        ++bom_matched_;
        continue;
      }
      for (int i = 0; i < bom_matched_; ++i) feed_byte(UTF8_BOM[i]);  // no mark after all
    }
    bom_matched_ = -1;
    feed_byte(c);
  }
  return state_ != State::DONE && !data_ended_;
}

// Items are separated by commas, blanks (spaces and tabs) and line ends: CR LF as the form writes
// them, and a lone LF or CR as other editors do. A line end makes an empty line an empty item.
void MeasurementReader::feed_byte(char c) {
  switch (state_) {
    case State::BEFORE_ITEM:
      if (c == ' ' || c == TAB) return;
      state_ = State::IN_ITEM;
      item_is_text_ = true;
      scanner_.reset();
      feed_byte(c);
      return;
    case State::IN_ITEM:
      if (c == ',') {
        end_item();
        if (state_ != State::DONE) state_ = State::BEFORE_ITEM;
      } else if (c == ' ' || c == TAB) {
        end_item();
        if (state_ != State::DONE) state_ = State::AFTER_SPACE;
      } else if (c == CR || c == LF) {
        end_item();
        if (state_ != State::DONE) state_ = c == CR ? State::AFTER_CR : State::AFTER_LF;
      } else if (c != NUL) {  // a NUL is dropped
        // Control bytes and bytes beyond ASCII are no text of a number or a word: a binary file
        // would otherwise read as six values, most of them 0.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F) item_is_text_ = false;
        scanner_.feed(c);
      }
      return;
    case State::AFTER_SPACE:
      if (c == ' ' || c == TAB) return;
      if (c == ',') {
        state_ = State::BEFORE_ITEM;
      } else if (c == CR) {
        state_ = State::AFTER_CR;
      } else if (c == LF) {
        state_ = State::AFTER_LF;
      } else {
        state_ = State::BEFORE_ITEM;
        feed_byte(c);  // the next item begins here
      }
      return;
    case State::AFTER_CR:  // CR LF is one line end
      state_ = State::BEFORE_ITEM;
      if (c != LF) feed_byte(c);
      return;
    case State::AFTER_LF:  // and so is LF CR
      state_ = State::BEFORE_ITEM;
      if (c != CR) feed_byte(c);
      return;
    case State::DONE: return;
  }
}

void MeasurementReader::end_item() {
  if (!item_is_text_) throw RunFailure(FailureKind::FILE_SYSTEM, where_, "Type mismatch");
  ParsedNumber parsed = scanner_.finish();
  switch (parsed.rejection) {
    case NumberRejection::NONE: break;
    case NumberRejection::OVERFLOW: throw RunFailure(FailureKind::OVERFLOW, where_);
    case NumberRejection::TYPE_MISMATCH:
      throw RunFailure(FailureKind::FILE_SYSTEM, where_, "Type mismatch");
    case NumberRejection::REDO_FROM_START:  // never for a file item; read what there is as 0
      break;
  }
  field(items_read_) = parsed.accepted() ? parsed.value : 0;
  ++items_read_;
  if (items_read_ == ITEM_COUNT) state_ = State::DONE;
}

void MeasurementReader::finish() {
  data_ended_ = true;
  if (state_ == State::IN_ITEM) end_item();  // the end of the data ends the last item
  if (items_read_ < ITEM_COUNT) {
    state_ = State::DONE;
    throw RunFailure(FailureKind::FILE_SYSTEM, where_, "Input past end");
  }
}

}  // namespace keplo
