// The tokenizer, its attribute iterator and the text rules over any bytes: no
// crash, with trimming off the raw slices rebuild the input exactly, and the
// input streamed through a tiny window gives the same events as read whole.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "stationeers/xml/text.hpp"
#include "stationeers/xml/tokenizer.hpp"
#include "support/piece_source.hpp"

namespace {

using namespace stationeers::xml;

using stationeers::testing::PieceSource;

// Every field of every event and the final error, as one text.
std::string every_field(Tokenizer& tokenizer) {
  std::string out;
  for (;;) {
    const Event& event = tokenizer.next();
    out += std::to_string(static_cast<int>(event.kind)) + ' ' + std::to_string(event.offset) + ' ' +
           std::to_string(tokenizer.depth()) + '|';
    for (std::string_view part : {event.raw, event.name, event.content, event.attributes}) {
      out += std::to_string(part.size()) + ':';
      out += part;
    }
    if (event.kind == EventKind::EndOfInput || event.kind == EventKind::Error) return out + tokenizer.error_message();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (bool trim : {false, true}) {
    Tokenizer tokenizer(input, TokenizerOptions{trim});
    std::string rebuilt;
    for (;;) {
      const Event& event = tokenizer.next();
      if (event.kind == EventKind::EndOfInput || event.kind == EventKind::Error) break;
      rebuilt.append(event.raw);
      if (event.kind == EventKind::StartTag || event.kind == EventKind::EmptyElement) {
        AttributeIterator attributes(event.attributes);
        Attribute attribute;
        while (attributes.next(attribute)) (void)lossy_utf8(attribute.value);
      } else if (event.kind == EventKind::Text) {
        auto text = unescape(event.content);
        if (text) {
          (void)trim_unicode_white_space(*text);
          (void)parse_f64(*text);
          (void)parse_i64(*text);
        }
      }
    }
    if (!trim && tokenizer.error_message().empty()) {
      std::string_view expected = input.substr(0, 3) == "\xEF\xBB\xBF" ? input.substr(3) : input;
      if (rebuilt != expected) std::abort();
    }
    Tokenizer whole(input, TokenizerOptions{trim});
    PieceSource source(input, 1 + size % 5);
    Tokenizer streamed(source, 3, TokenizerOptions{trim});
    if (every_field(whole) != every_field(streamed)) std::abort();
  }
  return 0;
}
