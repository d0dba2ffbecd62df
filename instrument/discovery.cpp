#include "instrument/discovery.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <fstream>

#include "instrument/byte_link.h"

namespace keplo {

namespace {

std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// A sysfs attribute's first word, lower case; "" when it cannot be read.
std::string attribute(const std::string& path) {
  std::ifstream in(path);
  std::string word;
  if (!(in >> word)) return "";
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return word;
}

std::string real_path(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

}  // namespace

std::string protocol_for_usb(const std::string& usb_id) {
  if (usb_id == "0483:5740") return "nanovna-console";
  if (usb_id == "04b4:0008") return "nanovna-v2";
  return "";
}

std::string usb_id_of_tty(const std::string& tty_name, const SystemRoots& roots) {
  // device/ is the USB interface; its parent, the USB device, holds the ids.
  const std::string usb = roots.sys_class_tty + "/" + tty_name + "/device/../";
  const std::string vendor = attribute(usb + "idVendor");
  const std::string product = attribute(usb + "idProduct");
  if (vendor.size() != 4 || product.size() != 4) return "";
  return vendor + ":" + product;
}

std::vector<FoundAnalyser> find_analysers(const SystemRoots& roots) {
  std::vector<std::pair<std::string, std::string>> stable;  // by-id link, what it points to
  for (const std::string& link : entries(roots.by_id)) {
    stable.emplace_back(roots.by_id + "/" + link, real_path(roots.by_id + "/" + link));
  }
  std::vector<FoundAnalyser> found;
  for (const std::string& name : entries(roots.sys_class_tty)) {
    const std::string usb_id = usb_id_of_tty(name, roots);
    const std::string protocol = protocol_for_usb(usb_id);
    if (protocol.empty()) continue;
    FoundAnalyser analyser{roots.dev + "/" + name, protocol, usb_id, ""};
    const std::string target = real_path(analyser.path);
    for (const auto& [link, points_to] : stable) {
      if (!target.empty() && points_to == target) analyser.by_id = link;
    }
    found.push_back(analyser);
  }
  return found;
}

FoundAnalyser choose_analyser(const std::vector<FoundAnalyser>& found) {
  if (found.size() == 1) return found.front();
  if (found.empty()) {
    throw InstrumentError(InstrumentError::Kind::MISSING,
                          "no analyser found (no USB serial port with the ids of a NanoVNA, "
                          "0483:5740, or a NanoVNA V2, 04b4:0008): is it plugged in and on?");
  }
  // One line, as every error is: each analyser with the --device that picks it.
  std::string list = std::to_string(found.size()) + " analysers found, pick one:";
  for (const FoundAnalyser& a : found) {
    list += std::string(&a == &found.front() ? " " : "; ") + "--device " +
            (a.by_id.empty() ? a.path : a.by_id) + "  (" + a.protocol + ", " + a.usb_id +
            (a.by_id.empty() ? "" : ", " + a.path) + ")";
  }
  throw InstrumentError(InstrumentError::Kind::CHOICE, list);
}

}  // namespace keplo
