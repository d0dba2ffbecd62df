// The scalar sweep's table (store/scalar_sweep.h): the layouts instruments and scripts write,
// and what is refused because it could be read two ways or not at all.

#include "store/scalar_sweep.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keplo {
namespace {

TEST(ScalarSweep, ReadsTheLayoutsInstrumentsWrite) {
  struct Case {
    std::string text;
    std::vector<double> hz, level;
    bool dBm;
  };
  const Case cases[] = {
      {"Frequency (Hz),Power (dBm)\r\n1000000,-10.5\r\n2000000,-12\r\n",
       {1e6, 2e6},
       {-10.5, -12},
       true},
      {"Model;SA\nFrequency [MHz];S21 [dB]\n1,5;-3,25\n1,75;-4\n",
       {1.5e6, 1.75e6},
       {-3.25, -4},
       false},
      {"# f in kHz\nf_kHz\tS21_dB\n510.5\t-1\n510.5\t-2\n511\t-3\n",
       {510500, 510500, 511000},
       {-1, -2, -3},
       false},
      {"freq/GHz level/dBm\n1.25 -20\n1.5 -21\n", {1.25e9, 1.5e9}, {-20, -21}, true},
      // Commas between the headings: a comma between digits is a separator, the point decimal.
      {"f [Hz],P [dBm]\n1000,5.5\n2000,6\n", {1000, 2000}, {5.5, 6}, true},
  };
  for (const Case& c : cases) {
    const ScalarSweep s = read_scalar_sweep(c.text);
    EXPECT_EQ(s.hz, c.hz) << c.text;
    EXPECT_EQ(s.level, c.level) << c.text;
    EXPECT_EQ(s.dBm, c.dBm) << c.text;
  }
  EXPECT_EQ(read_scalar_sweep(cases[2].text).notes,
            std::vector<std::string>{"1 frequency is written twice: read as two points at one "
                                     "frequency"});
}

TEST(ScalarSweep, RefusesWhatCannotBeReadOneWay) {
  struct Case {
    std::string text;
    long line;
    const char* message;
  };
  const Case cases[] = {
      {"1,2\n3,4\n", 2, "no row of headings naming the units"},
      {"freq,level\n1,2\n", 1, "the headings 'freq' and 'level' do not name the units"},
      {"f [Hz],S21 [dB]\n2,1\n1,1\n", 3, "frequency '1' falls below the one before"},
      {"f [Hz],S21 [dB]\n1,1,5\n", 2, "expected 2 values as the headings (line 1), found 3"},
      {"f [Hz] S21 [dB]\n1 1,5\n", 2, "a comma between digits under headings apart by blanks"},
      {"f [Hz],S21 [dB]\n1,x\n", 2, "'x' is not a number"},
      {std::string("\xFF\xFE"
                   "f\0",
                   4),
       1, "UTF-16 text"},
  };
  for (const Case& c : cases) {
    try {
      read_scalar_sweep(c.text);
      ADD_FAILURE() << "read: " << c.text;
    } catch (const ScalarSweepError& e) {
      EXPECT_EQ(e.line(), c.line) << c.text;
      EXPECT_EQ(e.message().rfind(c.message, 0), 0u) << e.message();
    }
  }
}

TEST(ScalarSweep, LevelsRelativeToTheThru) {
  const ScalarSweep dBm = read_scalar_sweep("f [Hz],P [dBm]\n1,-10\n2,-13\n");
  const ScalarSweep thru = read_scalar_sweep("f [Hz],P [dBm]\n1,-9\n2,-9\n");
  std::vector<double> dB;
  EXPECT_EQ(relative_to(dBm, &thru, std::nullopt, dB), "");
  EXPECT_EQ(dB, (std::vector<double>{-1, -4}));
  EXPECT_EQ(relative_to(dBm, nullptr, -10.0, dB), "");
  EXPECT_EQ(dB, (std::vector<double>{0, -3}));
  EXPECT_NE(relative_to(dBm, nullptr, std::nullopt, dB), "");
}

}  // namespace
}  // namespace keplo
