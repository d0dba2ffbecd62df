#include "model/measurements.h"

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

}  // namespace keplo
