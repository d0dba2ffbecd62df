// Prints what Keplo's Touchstone reader reads from each file, every value exactly (C99 hexadecimal
// floating point), for the test that holds the reader against an independent one:
//   file NAME            ports P            reference OHM
//   note TEXT            HZ RE IM [RE IM]...   (a line per frequency, S11 S12 S21 S22 order)
// A file that is not read: "FILE:LINE: message" on standard error, exit status 2.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "store/touchstone.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: touchstone_dump FILE.s1p|FILE.s2p...\n");
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    std::ifstream in(name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) {
      std::fprintf(stderr, "%s: cannot be read\n", name.c_str());
      return 2;
    }
    const int ports = keplo::touchstone_ports(name);
    if (ports == 0) {
      std::fprintf(stderr, "%s: not a .s1p or .s2p file\n", name.c_str());
      return 2;
    }
    keplo::Touchstone t;
    try {
      t = keplo::read_touchstone(text.str(), ports);
    } catch (const keplo::TouchstoneError& e) {
      std::fprintf(stderr, "%s:%ld: %s\n", name.c_str(), e.line(), e.message().c_str());
      return 2;
    }
    std::printf("file %s\nports %d\nreference %a\n", name.c_str(), t.ports, t.reference_ohm);
    for (const std::string& note : t.notes) std::printf("note %s\n", note.c_str());
    const std::size_t n = static_cast<std::size_t>(t.ports * t.ports);
    for (std::size_t p = 0; p < t.hz.size(); ++p) {
      std::printf("%a", t.hz[p]);
      for (std::size_t k = 0; k < n; ++k)
        std::printf(" %a %a", t.s[p * n + k].real(), t.s[p * n + k].imag());
      std::printf("\n");
    }
  }
  return 0;
}
