#include "analysis/coil_sweep.h"

#include <string>

namespace keplo {

namespace {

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

}  // namespace

CoilSweepFile read_coil_file(const std::string& name, std::string_view text) {
  const int ports = touchstone_ports(name);
  if (ports == 0) {
    // Appended to rather than built from a literal: GCC 12's -Wrestrict warns on the latter.
    std::string message(1, '\'');
    message += name;
    message += "' is no Touchstone file name (.s1p or .s2p)";
    throw CoilAnalysisInputError(message);
  }
  try {
    return {name, read_touchstone(text, ports)};
  } catch (const TouchstoneError& error) {
    throw CoilAnalysisInputError(name + ':' + std::to_string(error.line()) + ": " +
                                 error.message());
  }
}

CoilReport analyse_coil_sweep(const CoilSweepFile& coil, const CoilSweepFile* open,
                              const CoilSweepFile* shorted, const CoilSweepRequest& request) {
  const CoilSweepData data = sweep_of(coil.data);
  CoilReport report;
  report.file = coil.name;
  report.notes = coil.data.notes;
  report.connection_detected = !request.connection;
  report.connection = request.connection.value_or(detect_connection(data));
  report.delay = request.delay;
  report.cal_scale = request.fit.cal_scale;
  CoilFixture fixture;
  fixture.delay = request.delay;
  auto fixture_sweep = [&](const CoilSweepFile* file) -> std::optional<CoilSweepData> {
    if (!file) return std::nullopt;
    if (file->data.reference_ohm != coil.data.reference_ohm)
      throw CoilAnalysisInputError(file->name + ": its reference impedance is not " + coil.name +
                                   "'s");
    return sweep_of(file->data);
  };
  fixture.open = fixture_sweep(open);
  fixture.shorted = fixture_sweep(shorted);
  report.open = open != nullptr;
  report.shorted = shorted != nullptr;
  try {
    report.data = coil_impedance(data, report.connection, fixture);
  } catch (const CoilInputError& error) {
    throw CoilAnalysisInputError(coil.name + ": " + error.what());
  }
  report.result = fit_coil_sweep(report.data, request.fit);
  return report;
}

}  // namespace keplo
