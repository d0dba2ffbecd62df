#include "cli/acquisition.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "cli/analyser_options.h"
#include "cli/exit_status.h"
#include "instrument/cal_file.h"

#ifndef KEPLO_VERSION
#define KEPLO_VERSION "1.0.0"
#endif

namespace keplo {

namespace {

constexpr int BAR_WIDTH = 30;

std::string read_calibration_text(const std::string& path, const std::string& command) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw CommandFailure(ExitStatus::USAGE,
                         "keplo: " + command + ": --cal '" + path + "' cannot be read");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

SweepProgress::SweepProgress(std::ostream& err, bool terminal, std::string command)
    : err_(err), terminal_(terminal), command_(std::move(command)) {}

void SweepProgress::start(const std::string& what) {
  shown_ = -1;
  if (!terminal_) err_ << "keplo: " << command_ << ": " << what << "\n";
}

void SweepProgress::update(double fraction) {
  const int percent = static_cast<int>(fraction * 100);
  if (percent == shown_) return;
  if (terminal_) {
    const int filled = percent * BAR_WIDTH / 100;
    err_ << "\rkeplo: " << command_ << ": [" << std::string(static_cast<std::size_t>(filled), '#')
         << std::string(static_cast<std::size_t>(BAR_WIDTH - filled), '.') << "] " << percent
         << " %" << std::flush;
  } else if (percent / 25 != shown_ / 25 || percent == 100) {
    err_ << "keplo: " << command_ << ": " << percent << " %\n";
  }
  shown_ = percent;
}

void SweepProgress::finish() {
  if (!terminal_ || shown_ < 0) return;
  err_ << "\r" << std::string(command_.size() + BAR_WIDTH + 20, ' ') << "\r" << std::flush;
  shown_ = -1;
}

bool standard_error_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

void instrument_failure(const std::string& command, const InstrumentError& error,
                        const std::string& cal_path) {
  const std::string head = "keplo: " + command + ": ";
  switch (error.kind()) {
    case InstrumentError::Kind::INTERRUPTED:
      throw CommandFailure(ExitStatus::INTERRUPTED,
                           head + "interrupted: the sweep stopped and the port was put back");
    case InstrumentError::Kind::CALIBRATION:
      throw CommandFailure(ExitStatus::USAGE,
                           head + (cal_path.empty() ? "" : cal_path + ": ") + error.what());
    case InstrumentError::Kind::CHOICE:
      throw CommandFailure(ExitStatus::USAGE, head + error.what());
    default: throw CommandFailure(ExitStatus::DEVICE, head + error.what());
  }
}

Acquisition::Acquisition(AcquisitionOptions options, std::string command)
    : options_(std::move(options)), command_(std::move(command)) {
  if (!options_.cal_path.empty()) {
    const std::string text = read_calibration_text(options_.cal_path, command_);
    try {
      calibration_ = read_calibration(text);
    } catch (const InstrumentError& e) {
      instrument_failure(command_, e, options_.cal_path);
    }
    const std::vector<double>& hz = calibration_->standards.hz;
    if (!options_.has_range) {
      options_.plan.start_hz = hz.front();
      options_.plan.stop_hz = hz.back();
    }
    if (!options_.has_points) options_.plan.points = static_cast<int>(hz.size());
  }
  if (const std::string why = check_plan(options_.plan); !why.empty())
    throw CommandFailure(ExitStatus::USAGE, "keplo: " + command_ + ": " + why);
  try {
    analyser_ = std::make_unique<Analyser>(options_.device, options_.protocol);
  } catch (const std::invalid_argument& e) {
    throw CommandFailure(ExitStatus::USAGE, "keplo: " + command_ + ": " + e.what());
  } catch (const InstrumentError& e) {
    instrument_failure(command_, e);
  }
}

TakenSweep Acquisition::take(const InterruptGuard& guard, SweepProgress* progress) {
  TakenSweep taken;
  try {
    if (progress)
      progress->start("sweeping " + std::to_string(options_.plan.points) + " points on " +
                      analyser_->where());
    taken.raw = analyser_->sweep(options_.plan, options_.average, guard.flag(), [&](double done) {
      if (progress) progress->update(done);
    });
    if (progress) progress->finish();
    taken.corrected = calibration_ ? apply_calibration(*calibration_, taken.raw) : taken.raw;
  } catch (const InstrumentError& e) {
    if (progress) progress->finish();
    instrument_failure(command_, e, options_.cal_path);
  }
  return taken;
}

std::vector<std::string> Acquisition::header(const TakenSweep& sweep) const {
  const DeviceIdentity& identity = analyser_->identity();
  std::vector<std::string> header = {
      std::string("Keplo ") + KEPLO_VERSION + " sweep",
      "instrument: " + identity.model + " (" + identity.protocol + ") on " + analyser_->where(),
      "firmware: " + identity.firmware,
      "time: " + utc_time_text(),
  };
  if (options_.average > 1)
    header.push_back("averaged: " + std::to_string(options_.average) + " sweeps");
  if (calibration_) {
    header.push_back("calibration: " + options_.cal_path + " (short, open, load, thru" +
                     (calibration_->standards.isolation_s21.empty() ? "" : ", isolation") +
                     "; made " + calibration_->created + " on " + calibration_->instrument + ")");
  } else {
    header.push_back(std::string("calibration: none on the host; ") +
                     (sweep.raw.device_corrected ? "the device's own" : "raw, uncorrected"));
  }
  return header;
}

}  // namespace keplo
