#pragma once
// Finds the analysers plugged in (`--device auto`): each tty in /sys/class/tty whose USB device
// (the tty's device/.. folder) has a known idVendor:idProduct, with its /dev/serial/by-id name
// where there is one. The roots are parameters so that a test can lay out a fake tree.
//
//   FoundAnalyser     path (/dev/ttyACM0), protocol ("nanovna-console" or "nanovna-v2"), the
//                     USB ids as "0483:5740", by_id (the stable name, or "")
//   protocol_for_usb  the protocol of a VID:PID; "" for one Keplo does not know
//   find_analysers    every known analyser, sorted by path
//   usb_id_of_tty     the VID:PID of /dev/NAME's USB device, "" when not a USB tty
//   choose_analyser   the only one found; InstrumentError MISSING for none, CHOICE (listing
//                     each with its --device) for several

#include <string>
#include <vector>

namespace keplo {

struct SystemRoots {
  std::string sys_class_tty = "/sys/class/tty";
  std::string dev = "/dev";
  std::string by_id = "/dev/serial/by-id";
};

struct FoundAnalyser {
  std::string path;
  std::string protocol;
  std::string usb_id;
  std::string by_id;
};

std::string protocol_for_usb(const std::string& usb_id);
std::string usb_id_of_tty(const std::string& tty_name, const SystemRoots& roots = {});
std::vector<FoundAnalyser> find_analysers(const SystemRoots& roots = {});
FoundAnalyser choose_analyser(const std::vector<FoundAnalyser>& found);

}  // namespace keplo
