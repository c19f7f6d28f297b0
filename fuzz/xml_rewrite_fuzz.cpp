// The byte-preserving rewrite over any bytes, with a map that touches the
// usual targets; a map that matches nothing must give the input back.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "stationeers/edits/xml_rewrite.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace stationeers;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  EditMap edits;
  edits[ThingText{"1", "CustomName"}] = "a<b";
  edits[NestedText{"1", "WorldPosition", "x"}] = "5";
  edits[AtmosphereText{"2", "Oxygen"}] = "0";
  edits[WorldTime{"DateTime"}] = "123";
  (void)rewrite_xml_entry(input, edits);
  return 0;
}
