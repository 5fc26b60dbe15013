// vecconv: converts vector GIS data between the formats of the format table.
#include <iostream>
#include <string>
#include <vector>

#include "cli/CommandLine.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return vecconv::cli::RunMain(args, std::cout, std::cerr);
}
