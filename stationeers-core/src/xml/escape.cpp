#include "xml/escape.hpp"

#include <cstdio>  // snprintf

#include "stationeers/xml/text.hpp"  // is_valid_utf8

namespace stationeers::xml {

namespace {

std::string describe_code_point(char32_t cp) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(cp));
  return buffer;
}

}  // namespace

std::optional<std::string> xml_char_problem(std::string_view text) {
  if (!is_valid_utf8(text)) return std::string("is not valid UTF-8");
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') {
      return "holds " + describe_code_point(byte) + ", which XML 1.0 cannot hold";
    }
    // U+FFFE and U+FFFF are EF BF BE and EF BF BF; the text is valid UTF-8, so
    // an EF always starts a three-byte sequence here.
    if (byte == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF) {
      const auto last = static_cast<unsigned char>(text[i + 2]);
      if (last == 0xBE || last == 0xBF) {
        return "holds " + describe_code_point(last == 0xBE ? 0xFFFE : 0xFFFF) + ", which XML 1.0 cannot hold";
      }
    }
  }
  return std::nullopt;
}

void append_escaped(std::string& out, std::string_view text) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string_view entity;
    switch (text[i]) {
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '&': entity = "&amp;"; break;
      case '\'': entity = "&apos;"; break;
      case '"': entity = "&quot;"; break;
      // A reader turns a raw CR (and CR LF) into LF; only a reference keeps it.
      case '\r': entity = "&#13;"; break;
      default: continue;
    }
    out.append(text.substr(run, i - run));
    out.append(entity);
    run = i + 1;
  }
  out.append(text.substr(run));
}

std::string escaped(std::string_view text) {
  std::string out;
  append_escaped(out, text);
  return out;
}

}  // namespace stationeers::xml
