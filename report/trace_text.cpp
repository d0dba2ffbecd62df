// `keplo trace` for a person: what was fitted, the values rounded to their uncertainty, the fit's
// quality, each warning on a line; with several traces a row each, then the coil.

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "numeric/float_text.h"
#include "report/fit_output.h"
#include "report/number_text.h"
#include "report/text_table.h"
#include "report/trace_output.h"

namespace keplo {

namespace {

// Three significant digits, for the residual and the noise.
std::string three_digits(double v) { return significant_digits(v, 3); }

std::string seven_digits(double v) { return significant_digits(v, 7); }

std::string span_text(const FittedTrace& t) {
  if (t.data.hz.empty()) return "no points";
  const FrequencyUnit unit = frequency_unit(t.data.hz.back());
  // Seven digits tell a window's ends apart at a few ppm of span.
  return std::to_string(t.data.hz.size()) + " points from " +
         seven_digits(t.data.hz.front() / unit.hz) + " to " +
         seven_digits(t.data.hz.back() / unit.hz) + " " + unit.name;
}

void write_heading(std::ostream& out, const FittedTrace& t) {
  out << t.shown() << ": " << t.parameter << ", " << type_name(t.type())
      << (t.type_detected ? " (read from the data)" : "") << ", Z0 "
      << shortest_text(t.data.reference_ohm) << " ohm";
  if (t.C_pF) out << ", C " << shortest_text(*t.C_pF) << " pF";
  out << "\n  " << span_text(t) << "\n\n";
}

// A value with its statistical u, and its model u beside it when that is not 0.
void line(std::ostream& out, const char* label, const Estimate& e, const std::string& unit,
          double model = 0) {
  out << "  " << label << " = " << with_uncertainty(e.value, e.u) << (unit.empty() ? "" : " ")
      << unit;
  if (model > 0) out << " (model u " << significant_digits(model, 2) << ")";
  out << '\n';
}

// What the model u of the results is, when none is beside them.
void model_line(std::ostream& out, const std::optional<ModelShape>& model) {
  if (!model) return;
  if (!model->known)
    out << "  model u unknown: " << model->why << '\n';
  else if (model->ratio == 0)
    out << "  model u 0: refits on the window's two sides agree within their noise\n";
  else
    out << "  model u: how far refits on the window's two sides move each result\n";
}

Estimate scaled(const Estimate& e, double by) { return {e.value * by, e.u * by}; }

void write_trap(std::ostream& out, const TrapResult& r, const std::optional<ModelShape>& model) {
  const FrequencyUnit unit = frequency_unit(r.f0.value);
  const ModelShape m = model.value_or(ModelShape{});
  line(out, "f0    ", scaled(r.f0, 1 / unit.hz), unit.name, m.f / unit.hz);
  line(out, "A     ", r.A, "dB", m.A);
  line(out, "Rp    ", r.Rp, "ohm", m.Rp);
  line(out, "Q0    ", r.Q0, "", m.Q0);
  line(out, "Q_L   ", r.Q_L, "", m.Q_L);
  line(out, "X     ", r.X, "ohm");
  line(out, "Rs    ", r.Rs, "ohm");
  line(out, "L     ", scaled(r.L, 1e6), "uH");
  line(out, "C + Co", scaled(r.C_total, 1e12), "pF");
  if (r.Co) line(out, "Co    ", scaled(*r.Co, 1e12), "pF");
}

void write_resonance(std::ostream& out, const ResonanceResult& r,
                     const std::optional<ModelShape>& model) {
  const FrequencyUnit unit = frequency_unit(r.f_L.value);
  const ModelShape m = model.value_or(ModelShape{});
  line(out, "f_L ", scaled(r.f_L, 1 / unit.hz), unit.name, m.f / unit.hz);
  line(out, "Q_L ", r.Q_L, "", m.Q_L);
  if (r.Q0)
    line(out, "Q0  ", *r.Q0, "", m.Q0);
  else
    out << "  Q0   = none (" << r.q0_missing << ")\n";
  if (r.coupling) line(out, "beta", *r.coupling, "");
  out << "  |S_D| = " << three_digits(abs(r.leakage))
      << " (leakage), |D| = " << three_digits(abs(r.diameter)) << " (diameter)\n";
}

// The cable the fit cannot see: two digits of the delay that would move Rp by its u.
std::string delay_sentence(const TrapResult& r) {
  const double ns = r.delay_tolerance * 1e9;
  int decimals = ns < 10 ? 1 : 0;  // two digits, counted without log10 so that every build agrees
  for (double v = ns; v > 0 && v < 1 && decimals < 15; v *= 10) ++decimals;
  std::string text = std::isfinite(ns) ? "a cable delay over " + fixed_decimals(ns, decimals) +
                                             " ns before the trap biases Rp by more than its u"
                                       : std::string("no cable delay biases Rp");
  if (r.delay != 0) text += " (" + shortest_text(r.delay * 1e9) + " ns taken out)";
  return text;
}

void write_quality(std::ostream& out, const FittedTrace& t) {
  const int iterations = t.is_trap() ? t.trap().iterations : t.resonance().iterations;
  const std::size_t in_band = t.is_trap() ? t.trap().points_in_band : t.resonance().points_in_band;
  // sigma is the noise's complex standard deviation the fit estimates: the RMS residual with the
  // fitted parameters' degrees of freedom given back.
  const char* unit = t.scalar ? " dB" : "";
  out << "\n  RMS residual " << three_digits(t.rms_residual()) << unit << ", noise sigma "
      << three_digits(t.sigma()) << unit << ", " << iterations << " iterations\n  " << in_band
      << (t.is_trap() ? " points within f0/Q0 of f0\n" : " points within f_L/Q_L of f_L\n");
  if (t.is_trap() && !t.scalar) out << "  " << delay_sentence(t.trap()) << '\n';
}

// The warnings, then what the reader skipped.
void write_warnings(std::ostream& out, const std::vector<FittedTrace>& traces, bool named) {
  bool any = false;
  for (const FittedTrace& t : traces) any = any || !t.warnings().empty() || !t.notes.empty();
  if (!any) return;
  out << '\n';
  for (const FittedTrace& t : traces)
    for (const TraceWarning& w : t.warnings())
      out << "warning: " << (named ? t.shown() + ": " : "") << w.message << '\n';
  for (const FittedTrace& t : traces)
    for (const std::string& note : t.notes)
      out << "note: " << (named ? t.shown() + ": " : "") << note << '\n';
}

void add_pair_cells(TableRow& cells, const std::optional<Estimate>& e, double by = 1) {
  if (!e) {
    cells.add("");
    cells.add("");
    return;
  }
  const RoundedEstimate r = round_to_uncertainty(e->value * by, e->u * by);
  cells.add(r.value);
  cells.add("\u00b1 " + r.u);
}

struct RowColumn {
  std::string heading;
  std::function<std::optional<Estimate>(const FittedTrace&)> of;
  double by = 1;
};

// One row a trace, its columns those of its kind: a trap's what a coil needs (C, f, A, Q0, Rp),
// a resonator's f_L, Q_L and Q0; the type only when the traces differ in it.
void write_rows(std::ostream& out, const std::vector<FittedTrace>& traces) {
  bool traps = true, one_type = true;
  double smallest = traces.front().frequency().value;
  for (const FittedTrace& t : traces) {
    traps = traps && t.is_trap();
    one_type = one_type && t.type() == traces.front().type();
    smallest = std::min(smallest, t.frequency().value);
  }
  const FrequencyUnit unit = frequency_unit(smallest);
  const auto some = [](const Estimate& e) { return std::optional<Estimate>(e); };
  std::vector<RowColumn> values = {{std::string(traps ? "f0/" : "f/") + unit.name,
                                    [&](const FittedTrace& t) { return some(t.frequency()); },
                                    1 / unit.hz}};
  if (traps) {
    values.push_back({"A/dB", [&](const FittedTrace& t) { return some(t.trap().A); }});
    values.push_back({"Q0", [&](const FittedTrace& t) { return some(t.trap().Q0); }});
    values.push_back({"Rp/ohm", [&](const FittedTrace& t) { return some(t.trap().Rp); }});
  } else {
    values.push_back({"Q_L", [&](const FittedTrace& t) {
                        return some(t.is_trap() ? t.trap().Q_L : t.resonance().Q_L);
                      }});
    values.push_back({"Q0", [&](const FittedTrace& t) {
                        return t.is_trap() ? some(t.trap().Q0) : t.resonance().Q0;
                      }});
  }
  std::vector<TextColumn> columns = {{"FILE", false}};
  if (!one_type) columns.push_back({"type", false});
  if (traps) columns.push_back({"C/pF"});
  for (const RowColumn& v : values) {
    columns.push_back({v.heading});
    columns.push_back({"", false, 1});
  }
  columns.push_back({"RMS"});
  const RowMaker row = [&](std::size_t i, TableRow& cells) {
    const FittedTrace& t = traces[i];
    cells.add(t.shown());
    if (!one_type) cells.add(type_name(t.type()));
    if (traps) cells.add(t.C_pF ? shortest_text(*t.C_pF) : "");
    for (const RowColumn& v : values) add_pair_cells(cells, v.of(t), v.by);
    cells.add(three_digits(t.rms_residual()));
  };
  out << traces.size() << " traces";
  if (one_type)
    out << ", each a " << type_name(traces.front().type()) << " (" << traces.front().parameter
        << (traces.front().type_detected ? ", the type read from the data" : "") << ")";
  out << "\n\n";
  write_text_table(out, columns, traces.size(), row, 2);
  bool first = true;
  for (const FittedTrace& t : traces) {
    if (!t.is_trap() || t.scalar) continue;
    out << (first ? "\n" : "") << "  " << t.shown() << ": " << delay_sentence(t.trap()) << '\n';
    first = false;
  }
  // The model u of the traces that have one, beside the table's statistical u.
  first = true;
  for (const FittedTrace& t : traces) {
    if (!t.model || !t.model->known || t.model->ratio == 0) continue;
    const ModelShape& m = *t.model;
    out << (first ? "\n" : "") << "  " << t.shown() << ": model u " << (t.is_trap() ? "f0 " : "f ")
        << significant_digits(m.f / unit.hz, 2) << ' ' << unit.name;
    if (t.is_trap())
      out << ", A " << significant_digits(m.A, 2) << " dB, Q0 " << significant_digits(m.Q0, 2)
          << ", Rp " << significant_digits(m.Rp, 2) << " ohm";
    else
      out << ", Q_L " << significant_digits(m.Q_L, 2) << ", Q0 " << significant_digits(m.Q0, 2);
    out << '\n';
    first = false;
  }
}

}  // namespace

void write_trace_text(std::ostream& out, const TraceReport& report) {
  if (report.traces.size() == 1) {
    const FittedTrace& t = report.traces.front();
    write_heading(out, t);
    if (t.is_trap())
      write_trap(out, t.trap(), t.model);
    else
      write_resonance(out, t.resonance(), t.model);
    model_line(out, t.model);
    write_quality(out, t);
    write_warnings(out, report.traces, false);
  } else {
    write_rows(out, report.traces);
    write_warnings(out, report.traces, true);
  }
  if (report.coil) {
    out << '\n';
    write_fit_text(out, report.coil->report());
  }
}

void write_trace_line(std::ostream& out, const FittedTrace& trace) {
  auto item = [&out](const char* label, const Estimate& e, const char* unit, bool first = false) {
    out << (first ? "" : ", ") << label << ' ' << with_uncertainty(e.value, e.u) << unit;
  };
  const Estimate f = trace.frequency();
  const FrequencyUnit unit = frequency_unit(f.value);
  const std::string f_unit = std::string(" ") + unit.name;
  if (trace.is_trap()) {
    const TrapResult& r = trace.trap();
    item("f0", scaled(f, 1 / unit.hz), f_unit.c_str(), true);
    item("A", r.A, " dB");
    item("Rp", r.Rp, " ohm");
    item("Q0", r.Q0, "");
  } else {
    const ResonanceResult& r = trace.resonance();
    item("f_L", scaled(f, 1 / unit.hz), f_unit.c_str(), true);
    item("Q_L", r.Q_L, "");
    if (r.Q0) item("Q0", *r.Q0, "");
  }
  if (!trace.warnings().empty())
    out << " (" << trace.warnings().size()
        << (trace.warnings().size() == 1 ? " warning)" : " warnings)");
  out << '\n';
}

}  // namespace keplo
