#include "report/text_table.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace keplo {
namespace {

std::string table(const std::vector<TextColumn>& columns,
                  const std::vector<std::vector<std::string>>& rows, int indent = 0) {
  std::ostringstream out;
  write_text_table(
      out, columns, rows.size(),
      [&](std::size_t i, TableRow& row) {
        for (const std::string& cell : rows[i]) row.add(cell);
      },
      indent);
  return out.str();
}

TEST(TextTable, AlignsEachColumnToItsWidestCell) {
  const std::string text = table({{"C (pF)"}, {"f", true, 3}, {"note", false}},
                                 {{"100", "1511.6", "first"}, {"4700", "232.47", "x"}});
  EXPECT_EQ(text,
            "C (pF)        f  note\n"
            "   100   1511.6  first\n"
            "  4700   232.47  x\n");
}

TEST(TextTable, CountsCharactersNotBytes) {
  const std::string text = table({{"L"}, {"u"}}, {{"99.9 µH", "±0.5"}, {"1 H", "±1"}});
  EXPECT_EQ(text,
            "      L     u\n"
            "99.9 µH  ±0.5\n"
            "    1 H    ±1\n");
  EXPECT_EQ(display_width("χ² ≤ 1"), 6u);
  EXPECT_EQ(display_width(""), 0u);
}

TEST(TextTable, MissingCellsAreBlankAndNoLineEndsInBlanks) {
  const std::string text = table({{"a", false}, {"b", false}}, {{"1"}, {}, {"22", "x"}}, 2);
  EXPECT_EQ(text,
            "  a   b\n"
            "  1\n"
            "\n"
            "  22  x\n");
}

TEST(TextTable, NoRowsIsTheHeadingsAlone) {
  EXPECT_EQ(table({{"one"}, {"two"}}, {}), "one  two\n");
}

}  // namespace
}  // namespace keplo
