// Build step: checks the page's build output and writes the embedded asset
// table. Fails the build when the output has any other shape.
//
//   asset_table <dist folder> <output .cpp>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "asset_table/dist_layout.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: asset_table <dist folder> <output .cpp>\n");
    return 2;
  }
  auto source = quillmoor::asset_table::generate(argv[1]);
  if (!source) {
    std::fprintf(stderr, "asset_table: %s\n", source.error().c_str());
    return 1;
  }
  // An unchanged table keeps its time stamp, so nothing recompiles.
  {
    std::ifstream in(argv[2], std::ios::binary);
    std::ostringstream old;
    if (in) old << in.rdbuf();
    if (in && old.str() == *source) return 0;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << *source;
  out.close();
  if (!out) {
    std::fprintf(stderr, "asset_table: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
