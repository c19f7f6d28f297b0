#pragma once

// The one forward pass of a reader over the tokenizer's events. A reader acts
// on start tags, empty elements, end tags and texts only; everything else
// (CDATA, comments, declarations, processing instructions, DOCTYPE) passes by.

#include <concepts>
#include <cstdint>
#include <string_view>

#include "stationeers/xml/tokenizer.hpp"

namespace stationeers::xml {

enum class PassEnd : std::uint8_t {
  EndOfInput,
  Stopped,   // the reader's on_start or on_empty returned false
  XmlError,  // the tokenizer's error_message() tells why
};

// What a reader offers the pass; on_start and on_empty return false to stop it.
template <class Reader>
concept PassReader = requires(Reader& reader, const Event& event, std::string_view text) {
  { reader.on_start(event) } -> std::convertible_to<bool>;
  { reader.on_empty(event) } -> std::convertible_to<bool>;
  reader.on_end(text);   // the end tag's name
  reader.on_text(text);  // the text's content
};

template <PassReader Reader>
PassEnd run_reading_pass(Tokenizer& tokenizer, Reader& reader) {
  for (;;) {
    const Event& event = tokenizer.next();
    switch (event.kind) {
      case EventKind::StartTag:
        if (!reader.on_start(event)) return PassEnd::Stopped;
        break;
      case EventKind::EmptyElement:
        if (!reader.on_empty(event)) return PassEnd::Stopped;
        break;
      case EventKind::EndTag:
        reader.on_end(event.name);
        break;
      case EventKind::Text:
        reader.on_text(event.content);
        break;
      case EventKind::EndOfInput:
        return PassEnd::EndOfInput;
      case EventKind::Error:
        return PassEnd::XmlError;
      case EventKind::CData:
      case EventKind::Comment:
      case EventKind::Declaration:
      case EventKind::ProcessingInstruction:
      case EventKind::DocType:
        break;
    }
  }
}

}  // namespace stationeers::xml
