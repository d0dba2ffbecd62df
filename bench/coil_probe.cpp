// `keplo coil` alone as a program of its own, for the benchmark of the command as a whole
// process until the subcommand is in keplo's dispatch: the same function, the same work.

#include <iostream>
#include <string>
#include <vector>

#include "cli/coil_command.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return keplo::run_coil_command(arguments, std::cout, std::cerr);
}
