// `keplo calc` as text: the main screen's own renderings, one per line.

#include <string>

#include "report/calc_output.h"
#include "screen/main_screen.h"
#include "screen/picture.h"

namespace keplo {

namespace {

void write_line(std::ostream& out, std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  out << text << '\n';
}

std::string srf_line(const CalcReport& report) {
  if (report.SRF) return format_picture("SRF=######.# kHz", *report.SRF);
  if (!(report.r.L > 0)) return "SRF=    none (L <= 0)";
  if (!(report.r.Co > 0)) return "SRF=    none (Co <= 0)";
  return "SRF=    none (beyond single precision)";
}

}  // namespace

void write_calc_text(std::ostream& out, const CalcReport& report) {
  for (Quantity q :
       {Quantity::C1, Quantity::f1, Quantity::A1, Quantity::C2, Quantity::f2, Quantity::A2})
    write_line(out, value_line(q, report.m).text);
  for (const ScreenLine& line : result_lines(report.r)) write_line(out, line.text);
  write_line(out, srf_line(report));
}

}  // namespace keplo
