// layering_check <tree> <ARCHITECTURE.md>: prints every include the rooms table does not allow,
// every system header outside the platform layer and every circle between rooms; ends with 1
// when there is one, 2 when the table cannot be read.
#include <fstream>
#include <iostream>
#include <sstream>

#include "tools/layering/layering_check.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: layering_check <tree> <ARCHITECTURE.md>\n";
    return 2;
  }
  std::ifstream in(argv[2]);
  std::stringstream text;
  text << in.rdbuf();
  layering::RoomTable table;
  std::string error;
  if (!in || !layering::ParseRoomTable(text.str(), &table, &error)) {
    std::cerr << argv[2] << ": " << (error.empty() ? "cannot be read" : error) << "\n";
    return 2;
  }
  const std::vector<std::string> problems = layering::CheckTree(argv[1], table);
  for (const std::string& p : problems) std::cout << p << "\n";
  if (!problems.empty()) {
    std::cout << problems.size() << " layering problem(s)\n";
    return 1;
  }
  std::cout << "every include keeps to the rooms table of " << argv[2] << "\n";
  return 0;
}
