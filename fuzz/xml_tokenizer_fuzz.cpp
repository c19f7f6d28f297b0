// The tokenizer, its attribute iterator and the text rules over any bytes: no
// crash, and with trimming off the raw slices rebuild the input exactly.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "stationeers/xml/text.hpp"
#include "stationeers/xml/tokenizer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace stationeers::xml;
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
  }
  return 0;
}
