// The table reader names the field at fault, so that the workbench marks that cell: the value
// that is no number, the one missing, the heading it does not know; 0 for the line as a whole.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "store/point_table.h"

namespace keplo {
namespace {

TEST(PointTableField, TheErrorNamesTheFieldAtFault) {
  struct Case {
    std::string table;
    long line, field;
  };
  const std::vector<Case> cases = {
      {"C,f,A\n100,1500,20\n220,abc,20\n", 3, 2},  // no number
      {"C;f;A\n100;1500;20\n;1000;20\n", 3, 1},    // a capacitor missing
      {"C;f;A\n100;1500;-x\n", 2, 3},              // the depth
      {"C,f,uC\n100,1500,-1\n", 2, 3},             // a negative uncertainty
      {"C,g\n100,1500\n", 1, 2},                   // a heading unknown
      {"C,f,C\n100,1500,1\n", 1, 3},               // a heading twice
      {"C,f\n100,1500,20\n", 2, 0},                // too many values: the whole line
      {"100 1500\n200 1000,5\n", 2, 0},            // a decimal mark: the whole line
  };
  for (const Case& c : cases) {
    std::istringstream in(c.table);
    try {
      read_point_table(in);
      ADD_FAILURE() << c.table << ": read";
    } catch (const PointTableError& error) {
      EXPECT_EQ(error.line(), c.line) << c.table << error.message();
      EXPECT_EQ(error.field(), c.field) << c.table << error.message();
    }
  }
}

}  // namespace
}  // namespace keplo
