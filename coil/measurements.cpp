#include "coil/measurements.h"

namespace keplo {

MeasurementSet default_measurements() {
  MeasurementSet m;
  m.f1 = 1000;
  m.f2 = 2000;
  m.A1 = 10;
  m.A2 = 20;
  m.C1 = 1000;
  m.C2 = 2000;
  return m;
}

float& field_of(MeasurementSet& m, Quantity q) {
  switch (q) {
    case Quantity::C1: return m.C1;
    case Quantity::f1: return m.f1;
    case Quantity::A1: return m.A1;
    case Quantity::C2: return m.C2;
    case Quantity::f2: return m.f2;
    case Quantity::A2: break;
  }
  return m.A2;
}

float field_of(const MeasurementSet& m, Quantity q) {
  return field_of(const_cast<MeasurementSet&>(m), q);
}

}  // namespace keplo
