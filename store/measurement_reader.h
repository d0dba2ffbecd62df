#pragma once
// The item reader of the data file, fed the file's bytes in chunks of any size. It keeps no text:
// each item's characters go straight into the number scanner, so memory stays bounded whatever
// the file holds.

#include <cstddef>
#include <string_view>

#include "coil/measurements.h"
#include "coil/number_scanner.h"

namespace keplo {

class MeasurementReader {
 public:
  static constexpr int ITEM_COUNT = 6;
  static constexpr char END_OF_DATA = 26;  // nothing after this byte is read

  // Stores into `m` field by field, each as soon as its item is read.
  MeasurementReader(MeasurementSet& m, std::string where);

  // The next bytes of the file. Returns false once no further byte is wanted: the six items are
  // read or a byte 26 ended the data (call finish() then). Raises RunFailure on a bad number, and
  // on an item with a control byte or a byte beyond ASCII ("Type mismatch"). A UTF-8 byte-order
  // mark at the start is skipped.
  bool feed(std::string_view bytes);
  // The data end here. Raises RunFailure when fewer than six items began.
  void finish();

  bool complete() const { return items_read_ == ITEM_COUNT; }

 private:
  enum class State {
    BEFORE_ITEM,  // skipping spaces before an item
    IN_ITEM,      // collecting an item's text
    AFTER_SPACE,  // an item ended at a blank: more blanks, then perhaps a comma or line end
    AFTER_CR,     // an item ended at a CR: perhaps its LF
    AFTER_LF,     // an item ended at a LF: perhaps a CR after it
    DONE,
  };

  void feed_byte(char c);
  void end_item();
  float& field(int index);

  MeasurementSet& m_;
  std::string where_;
  NumberScanner scanner_{NumberContext::FILE_ITEM};
  State state_ = State::BEFORE_ITEM;
  bool data_ended_ = false;
  bool item_is_text_ = true;  // the item holds printable ASCII only
  int bom_matched_ = 0;       // bytes of a leading UTF-8 byte-order mark seen; -1 past the start
  int items_read_ = 0;
};

}  // namespace keplo
