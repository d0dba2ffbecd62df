#pragma once
// The data file that carries the six measured values from one run to the next.

#include <string>
#include <string_view>

#include "coil/measurements.h"

namespace keplo {

inline constexpr const char* DATA_FILE_NAME = "keplo1.dat";

// Reads six items into f1, f2, A1, A2, C1, C2, storing each as it is read; raises RunFailure
// when the file cannot be opened or read, ends before the sixth item, or holds a number beyond
// single precision. Reads any file in bounded memory.
void load_measurements(MeasurementSet& m, const std::string& path = DATA_FILE_NAME);

// Whether anything stands at `path` that a load could have read: false only when nothing of that
// name exists (a first run), so that a file that was there but refused is told from none at all.
bool data_file_present(const std::string& path = DATA_FILE_NAME);

// Writes the six values as one line ended by CR LF. Replaces the file only once the new content is
// safely on the medium: a failed save raises RunFailure and leaves the old file as it was.
void save_measurements(const MeasurementSet& m, const std::string& path = DATA_FILE_NAME);

// Writes `content` to the file at `path` as save_measurements writes its line: through symbolic
// links, never over a read-only file or a non-regular one, and replacing the old file only once the
// new content is safely on the medium. Raises RunFailure naming `where`.
void save_file_content(const std::string& path, std::string_view content, const std::string& where);

// The line save_measurements writes, CR LF included.
std::string format_data_line(const MeasurementSet& m);

}  // namespace keplo
