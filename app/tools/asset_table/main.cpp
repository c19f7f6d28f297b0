// Build step: checks the page's build output and writes the embedded asset
// table. Fails the build when the output has any other shape.
//
//   asset_table <dist folder> <output .cpp>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <variant>

#include "asset_table/dist_layout.hpp"
#include "tool_main.hpp"

namespace {

int run(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: asset_table <dist folder> <output .cpp>\n");
    return 2;
  }
  auto source = quillmoor::asset_table::generate(argv[1]);
  if (!source) {
    std::fprintf(stderr, "asset_table: %s\n", to_string(source.error()).c_str());
    return std::holds_alternative<quillmoor::asset_table::UnreadablePath>(source.error()) ? 2 : 1;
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

}  // namespace

// A folder of the build output that fails while it is listed throws.
int main(int argc, char** argv) {
  return quillmoor::tools::run_main("asset_table", [&] { return run(argc, argv); });
}
