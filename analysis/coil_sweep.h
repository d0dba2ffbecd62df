#pragma once
// The use case of `keplo coil`: a coil measured alone from one sweep. A Touchstone file's text
// read, the connection taken from the request or the data, the fixture's delay and its open and
// short sweeps taken out, the coil fitted (fit/coil_sweep.h) and made the report every writer
// takes. Pure: the caller reads the files and writes the outputs.
//
//   CoilSweepFile        one file's name (as the user gave it) and its network data
//   read_coil_file       reads a .s1p or .s2p file's text; CoilAnalysisInputError names the file
//                        and the line of what cannot be read
//   CoilSweepRequest     the connection (none: read from the data), the port extension, the fit's
//                        options (window, model, --dcr, the calibration's scale, --at)
//   analyse_coil_sweep   the report; CoilAnalysisInputError for input of no use (a one-port
//                        file for a thru, fixture sweeps that do not cover the coil's),
//                        CoilFitError (fit/coil_sweep.h) when no model fits

#include <stdexcept>
#include <string>
#include <string_view>

#include "report/coil_output.h"
#include "store/touchstone.h"

namespace keplo {

// The whole line for the user after "keplo: coil: ".
class CoilAnalysisInputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct CoilSweepFile {
  std::string name;
  Touchstone data;
};

CoilSweepFile read_coil_file(const std::string& name, std::string_view text);

struct CoilSweepRequest {
  std::optional<Connection> connection;
  double delay = 0;
  CoilFitOptions fit;
};

CoilReport analyse_coil_sweep(const CoilSweepFile& coil, const CoilSweepFile* open,
                              const CoilSweepFile* shorted, const CoilSweepRequest& request);

}  // namespace keplo
