#include "analysis/coil_sweep.h"

#include "analysis/analysis_stop.h"
#include "analysis/trace_analysis.h"
#include "store/input_file.h"
#include "store/quantity_text.h"
#include "store/touchstone.h"

namespace keplo {

namespace {

using namespace analysis_detail;

struct SweepFile {
  std::string name;
  Touchstone data;
};

SweepFile read_sweep(const std::string& path, const std::string& option, const ReadText& read) {
  const int ports = touchstone_ports(path);
  if (ports == 0) refuse(named(path) + " is no Touchstone file name (.s1p or .s2p)", path, option);
  const std::string text = read_text(path, read, option);
  try {
    return {path, read_touchstone(text, ports)};
  } catch (const TouchstoneError& error) {
    throw Stop{{Failure::Kind::BAD_LINE, path, error.line(), 0, option, error.message()}};
  }
}

CoilSweepData sweep_of(const Touchstone& t) {
  CoilSweepData d;
  d.reference_ohm = t.reference_ohm;
  d.hz = t.hz;
  for (std::size_t i = 0; i < t.hz.size(); ++i) {
    d.s11.push_back(t.at(i, 1, 1));
    if (t.ports == 2) d.s21.push_back(t.at(i, 2, 1));
  }
  return d;
}

// A frequency of the request in Hz; the options' reader has checked its form.
double frequency(const std::string& text, const std::string& option, const Touchstone& file) {
  const std::optional<double> hz = read_frequency(text, file.unit_exponent);
  if (!hz) refuse(option + " '" + escaped(text) + "' is not a frequency", {}, option);
  return *hz;
}

CoilFitOptions fit_options(const CoilAnalysisRequest& request, const Touchstone& file) {
  CoilFitOptions fit = request.fit;
  if (request.from) fit.from = frequency(*request.from, "--from", file);
  if (request.to) fit.to = frequency(*request.to, "--to", file);
  if (fit.from && fit.to && *fit.from > *fit.to)
    refuse("--from " + escaped(*request.from) + " lies above --to " + escaped(*request.to), {},
           "--from");
  for (const std::string& at : request.at) {
    const double hz = frequency(at, "--at", file);
    if (!(hz > 0)) refuse("--at '" + escaped(at) + "': a frequency > 0", {}, "--at");
    fit.at.push_back(hz);
  }
  return fit;
}

CoilReport analyse(const CoilAnalysisRequest& request, const ReadText& read) {
  const SweepFile coil = read_sweep(request.file, {}, read);
  std::optional<SweepFile> open, shorted;
  if (request.open) open = read_sweep(*request.open, "--open", read);
  if (request.shorted) shorted = read_sweep(*request.shorted, "--short", read);
  const CoilFitOptions fit = fit_options(request, coil.data);

  const CoilSweepData data = sweep_of(coil.data);
  CoilReport report;
  report.file = coil.name;
  report.notes = coil.data.notes;
  report.connection_detected = !request.connection;
  report.connection = request.connection.value_or(detect_connection(data));
  report.delay = request.delay;
  report.cal_scale = fit.cal_scale;
  CoilFixture fixture;
  fixture.delay = request.delay;
  auto fixture_sweep = [&](const std::optional<SweepFile>& file,
                           const char* option) -> std::optional<CoilSweepData> {
    if (!file) return std::nullopt;
    if (file->data.ports == 1 && report.connection != Connection::REFLECTION)
      refuse(escaped(file->name) + ": a one-port file has no S21 for the " +
                 connection_name(report.connection) + " connection",
             file->name, option);
    if (file->data.reference_ohm != coil.data.reference_ohm)
      refuse(escaped(file->name) + ": its reference impedance is not " + escaped(coil.name) + "'s",
             file->name, option);
    return sweep_of(file->data);
  };
  fixture.open = fixture_sweep(open, "--open");
  fixture.shorted = fixture_sweep(shorted, "--short");
  report.open = open.has_value();
  report.shorted = shorted.has_value();
  try {
    report.data = coil_impedance(data, report.connection, fixture);
  } catch (const CoilInputError& error) {
    refuse(escaped(coil.name) + ": " + error.what(), coil.name,
           request.connection ? "--connection" : "");
  }
  try {
    report.result = fit_coil_sweep(report.data, fit);
  } catch (const CoilFitError& error) {
    throw Stop{
        {Failure::Kind::UNFITTABLE, coil.name, 0, 0, {}, escaped(coil.name) + ": " + error.what()}};
  }
  return report;
}

}  // namespace

Outcome<CoilReport> analyse_coil_sweep(const CoilAnalysisRequest& request) {
  return analyse_coil_sweep(request, read_input_file);
}

Outcome<CoilReport> analyse_coil_sweep(const CoilAnalysisRequest& request, const ReadText& read) {
  try {
    return analyse(request, read);
  } catch (Stop& stop) {
    return std::move(stop.failure);
  }
}

}  // namespace keplo
