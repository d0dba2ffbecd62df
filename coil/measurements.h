#pragma once
// The two records of the coil model: what was measured, and what follows from it.

namespace keplo {

// The six values measured on the bench; the field order is also the data file's order.
struct MeasurementSet {
  float f1 = 0;  // notch frequency with C1 across the coil, kHz
  float f2 = 0;  // notch frequency with C2 across the coil, kHz
  float A1 = 0;  // notch depth at f1, dB
  float A2 = 0;  // notch depth at f2, dB
  float C1 = 0;  // first parallel test capacitor, pF
  float C2 = 0;  // second parallel test capacitor, pF
  bool operator==(const MeasurementSet&) const = default;
};

// One of the six measured values, in the order of the main screen's value lines.
enum class Quantity { C1, f1, A1, C2, f2, A2 };

// The field of `m` that holds quantity `q`.
float& field_of(MeasurementSet& m, Quantity q);
float field_of(const MeasurementSet& m, Quantity q);

// f1 1000 kHz, f2 2000 kHz, A1 10 dB, A2 20 dB, C1 1000 pF, C2 2000 pF.
MeasurementSet default_measurements();

// The ten derived values, in the order they are computed; all zero until the first calculation.
struct CoilResults {
  float Co = 0;   // self-capacitance of the coil, pF
  float L = 0;    // inductance, uH
  float Rp1 = 0;  // parallel loss resistance at f1, ohm
  float Rp2 = 0;  // parallel loss resistance at f2, ohm
  float X1 = 0;   // reactance at f1, ohm
  float X2 = 0;   // reactance at f2, ohm
  float Q1 = 0;   // quality factor at f1
  float Q2 = 0;   // quality factor at f2
  float Rs1 = 0;  // series loss resistance at f1, ohm
  float Rs2 = 0;  // series loss resistance at f2, ohm
  bool operator==(const CoilResults&) const = default;
};

}  // namespace keplo
