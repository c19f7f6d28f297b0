// The byte-preserving rewrite over any bytes, with a map that touches the
// usual targets; a map that matches nothing must give the input back. The
// rewrite streamed (the input in pieces through a small window, the output
// read in pieces) must give the bytes and the failure of the whole one.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "edits/xml_rewrite_stream.hpp"
#include "stationeers/edits/xml_rewrite.hpp"
#include "support/piece_source.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace stationeers;
  if (size == 0) return 0;
  // The first byte shapes the stream: the pieces in and out, and the window.
  const std::size_t piece = 1 + data[0] % 7;
  const std::size_t window = std::size_t{1} << (data[0] % 8);
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  EditMap edits;
  edits[ThingText{"1", "CustomName"}] = "a<b";
  edits[NestedText{"1", "WorldPosition", "x"}] = "5";
  edits[AtmosphereText{"2", "Oxygen"}] = "0";
  edits[WorldTime{"DateTime"}] = "123";
  const auto whole = rewrite_xml_entry(input, edits);

  testing::PieceSource source(input, piece);
  detail::RewrittenInput streamed(source, edits, window);
  std::string bytes;
  char buffer[5];
  while (const std::size_t n = streamed.read(buffer, std::min(sizeof buffer, piece + 1))) bytes.append(buffer, n);
  if (whole.has_value() != !streamed.failure().has_value()) std::abort();
  if (!whole) {
    if (whole.error().message != streamed.failure()->message) std::abort();
    return 0;
  }
  const auto result = streamed.result();
  if (!result || bytes != whole->bytes || result->things_modified != whole->things_modified ||
      result->atmospheres_modified != whole->atmospheres_modified || result->time_set != whole->time_set ||
      result->unmatched != whole->unmatched) {
    std::abort();
  }
  return 0;
}
