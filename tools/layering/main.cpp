// layering_check <tree> <ARCHITECTURE.md>: prints every include the rooms table does not allow,
// every system header outside the platform layer and every circle between rooms; ends with 1
// when there is one, 2 when the table cannot be read.
// layering_check --module-circles <tree> <ARCHITECTURE.md>: prints each room's largest circle
// of modules (a header and its source as one), largest first; ends with 0.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string_view>

#include "tools/layering/layering_check.h"

int main(int argc, char** argv) {
  const bool circles = argc == 4 && std::string_view(argv[1]) == "--module-circles";
  if (argc != 3 && !circles) {
    std::cerr << "usage: layering_check [--module-circles] <tree> <ARCHITECTURE.md>\n";
    return 2;
  }
  const char* tree = argv[argc - 2];
  const char* architecture = argv[argc - 1];
  std::ifstream in(architecture);
  std::stringstream text;
  text << in.rdbuf();
  layering::RoomTable table;
  std::string error;
  if (!in || !layering::ParseRoomTable(text.str(), &table, &error)) {
    std::cerr << architecture << ": " << (error.empty() ? "cannot be read" : error) << "\n";
    return 2;
  }
  if (circles) {
    for (const layering::ModuleCircle& c : layering::ModuleCircles(tree, table)) {
      std::cout << c.room << "/: " << c.modules.size() << " modules, " << c.lines << " lines:";
      for (const std::string& m : c.modules) std::cout << " " << m;
      std::cout << "\n";
    }
    return 0;
  }
  const std::vector<std::string> problems = layering::CheckTree(tree, table);
  for (const std::string& p : problems) std::cout << p << "\n";
  if (!problems.empty()) {
    std::cout << problems.size() << " layering problem(s)\n";
    return 1;
  }
  std::cout << "every include keeps to the rooms table of " << architecture << "\n";
  return 0;
}
