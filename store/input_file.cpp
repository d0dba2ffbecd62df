#include "store/input_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace keplo {

std::string read_input_file(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    throw InputFileError(std::strerror(EISDIR));
  std::ifstream file(path, std::ios::binary);
  if (!file) throw InputFileError(std::strerror(errno));
  std::ostringstream text;  // a whole buffer at a time, not a character at a time
  text << file.rdbuf();
  if (file.bad()) throw InputFileError("");
  return text.str();
}

}  // namespace keplo
