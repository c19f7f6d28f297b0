/*
 * Translates between HTTP requests, command replies and the scripts run in the page. route_request
 * sorts a request by path prefix and method into a call, a later part of a columns answer, a page
 * file or a refusal, and the encode functions turn the outcome into status, content type and body.
 * A long columns answer passes through ColumnsHold, whose reply must come first, since it names
 * the answer and the offsets that part then accepts. The script builders serve the other direction
 * and quote their text through js_string_literal.
 */
#include "shell/bridge_protocol.hpp"

#include <algorithm>

#include <charconv>

#include "shell/access_grant.hpp"
#include "shell/request_paths.hpp"

namespace quillmoor::shell {

// bridge_init.js as written, built in at configure time (bridge_init_script.cpp.in).
std::string_view bridge_init_source();

namespace {

std::optional<std::string> name_after(std::string_view prefix, std::string_view path) {
  if (path.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string_view raw = path.substr(prefix.size());
  // The slash test sees the text before decoding, so "/__invoke/a/b" names nothing, and neither
  // does the bare prefix.
  if (raw.empty() || raw.find('/') != std::string_view::npos) return std::nullopt;
  // normalize_request_path drops a leading "/" and decodes; the name has neither.
  std::string name = normalize_request_path("/" + std::string(raw));
  if (name.empty()) return std::nullopt;
  return name;
}

}  // namespace

std::optional<std::string> invoke_name_from_path(std::string_view path) { return name_after(invoke_path_prefix, path); }

std::optional<std::string> columns_name_from_path(std::string_view path) {
  return name_after(columns_path_prefix, path);
}

namespace {

// A whole decimal number of `digits` (no sign, no leading zeros but "0").
std::optional<std::uint64_t> decimal(std::string_view digits) {
  // Nineteen digits reach at most 9999999999999999999, which still fits 64 bits. Refusing leading
  // zeros leaves each number a single spelling.
  if (digits.empty() || digits.size() > 19 || (digits.size() > 1 && digits.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

// Splits from the right: in "/__columns/list/7/1048576" the rest is "list/7/1048576", with last at
// 6 and middle at 4, which gives the name "list", id 7 and offset 1048576.
std::optional<ColumnsPart> columns_part_from_path(std::string_view path) {
  if (!path.starts_with(columns_path_prefix)) return std::nullopt;
  std::string_view rest = path.substr(columns_path_prefix.size());
  const std::size_t last = rest.rfind('/');
  if (last == std::string_view::npos) return std::nullopt;
  // With the last slash at 0, last - 1 would wrap round; searching from 0 finds that same slash
  // again, and middle == last then refuses the path.
  const std::size_t middle = rest.rfind('/', last == 0 ? 0 : last - 1);
  if (middle == std::string_view::npos || middle == last) return std::nullopt;
  // A further slash left in the name makes this fail, so "a/b/7/0" is no part path.
  auto name = columns_name_from_path(path.substr(0, columns_path_prefix.size() + middle));
  auto id = decimal(rest.substr(middle + 1, last - middle - 1));
  auto from = decimal(rest.substr(last + 1));
  if (!name || !id || !from) return std::nullopt;
  return ColumnsPart{std::move(*name), *id, *from};
}

Route route_request(std::string_view method, std::string_view path) {
  const bool columns = path.starts_with(columns_path_prefix);
  if (!columns && !path.starts_with(invoke_path_prefix)) {
    if (method != "GET" && method != "HEAD") return RefusedRoute{405, "pages are GET requests"};
    return AssetRoute{std::string(path)};
  }
  if (method != "POST") return RefusedRoute{405, "invoke calls are POST requests"};
  if (!columns) {
    if (auto name = invoke_name_from_path(path)) return InvokeRoute{std::move(*name), false};
    return RefusedRoute{404, "no such command path"};
  }
  // A name holds no raw slash, so a path with an id and an offset fails here and is tried as a
  // part below.
  if (auto name = columns_name_from_path(path)) {
    if (!columns_form(*name)) return RefusedRoute{400, not_found_text(*name)};
    return InvokeRoute{std::move(*name), true};
  }
  if (auto part = columns_part_from_path(path)) {
    if (!columns_form(part->name)) return RefusedRoute{400, not_found_text(part->name)};
    return std::move(*part);
  }
  return RefusedRoute{404, "no such command path"};
}

std::optional<std::uint32_t> parse_channel_ref(std::string_view text) {
  if (text.substr(0, channel_ref_prefix.size()) != channel_ref_prefix) return std::nullopt;
  std::string_view digits = text.substr(channel_ref_prefix.size());
  // Ten digits are enough for 4294967295; a larger ten-digit number is caught by from_chars as out
  // of range.
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  std::uint32_t id = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return id;
}

HttpReply encode_reply(Reply reply) {
  if (reply.ok) return HttpReply{200, "application/json", std::move(reply.body), {}};
  return HttpReply{400, "text/plain; charset=utf-8", std::move(reply.body), {}};
}

HttpReply encode_reply(RefusedRoute refused) {
  return HttpReply{refused.status, "text/plain; charset=utf-8", std::move(refused.text), {}};
}

HttpReply encode_columns_reply(Reply reply) {
  if (reply.ok) return HttpReply{200, "application/octet-stream", std::move(reply.body), {}};
  return encode_reply(std::move(reply));
}

// Without cuts from the command, a first answer of 2500000 bytes gets the starts 0, 1048576 and
// 2097152, the header "1 2500000 1048576 2097152", and two parts left to give.
HttpReply ColumnsHold::reply(std::string_view name, Reply reply) {
  // The page has moved on from the answer held before: it is let go in any case.
  release();
  if (!reply.ok || reply.body.size() <= columns_part_bytes) return encode_columns_reply(std::move(reply));
  // Where the command cut its answer, when the cut is sound; else in parts of
  // a fixed length.
  starts_ = {0};
  for (const std::size_t start : reply.parts) {
    // Cuts must rise strictly and lie inside the body. The first part's 0 is implied, so a list
    // that names it counts as unsound, and one bad cut discards them all.
    if (start <= starts_.back() || start >= reply.body.size()) {
      starts_ = {0};
      break;
    }
    starts_.push_back(start);
  }
  // Only the implied 0 is left when the command gave no cuts or they were discarded.
  if (starts_.size() == 1) {
    for (std::size_t start = columns_part_bytes; start < reply.body.size(); start += columns_part_bytes) {
      starts_.push_back(start);
    }
  }
  // One answer is held at a time: the page reads the parts of the latest.
  name_ = name;
  bytes_ = std::move(reply.body);
  served_.assign(starts_.size(), false);
  served_[0] = true;
  left_ = starts_.size() - 1;
  // A new id for each held answer makes part requests for an earlier answer of the same command
  // fail.
  last_id_ += 1;
  // The first part is copied out and the body stays whole, so the offsets in the header remain
  // valid for the later parts.
  HttpReply first{200, "application/octet-stream", bytes_.substr(0, part_end(0)), {}};
  first.columns_held = std::to_string(last_id_) + " " + std::to_string(bytes_.size());
  for (std::size_t k = 1; k < starts_.size(); ++k) first.columns_held += " " + std::to_string(starts_[k]);
  return first;
}

HttpReply ColumnsHold::part(const ColumnsPart& part) {
  // The page asks for the parts in order, one at a time, but nothing here
  // relies on it: they may come in any order; each is given once, and only
  // where a part starts.
  const auto found = std::lower_bound(starts_.begin(), starts_.end(), part.from);
  const auto index = static_cast<std::size_t>(found - starts_.begin());
  // The order of these tests matters: found is compared with the end before it is dereferenced,
  // and before index, which would then be past the last entry, is used on served_.
  if (bytes_.empty() || part.name != name_ || part.id != last_id_ || found == starts_.end() ||
      *found != part.from || served_[index]) {
    auto form = columns_form(part.name);
    return encode_reply(RefusedRoute{404, form ? std::move(form->released) : not_found_text(part.name)});
  }
  HttpReply reply{200, "application/octet-stream", bytes_.substr(part.from, part_end(index) - part.from), {}};
  served_[index] = true;
  // The reply already has its own copy of the bytes, so the held answer can go with its last part.
  if (--left_ == 0) release();
  return reply;
}

// A part runs to the start of the next one, and the last part to the end of the answer.
std::size_t ColumnsHold::part_end(std::size_t index) const {
  return index + 1 < starts_.size() ? starts_[index + 1] : bytes_.size();
}

void ColumnsHold::release() {
  // Swapping with an empty string gives the memory back, where clear() could keep the capacity.
  // last_id_ is left alone so that ids are not used again.
  std::string().swap(bytes_);
  name_.clear();
  starts_.clear();
  served_.clear();
  left_ = 0;
}

Reply command_reply(std::optional<Reply> handled, std::string_view name) {
  if (handled) return std::move(*handled);
  return Reply{false, not_found_text(name)};
}

// Works byte by byte; UTF-8 sequences other than the two line separators pass through unchanged.
std::string js_string_literal(std::string_view utf8) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(utf8.size() + 2);
  out.push_back('"');
  auto unicode_escape = [&](unsigned code) {
    out += "\\u";
    out.push_back(hex[(code >> 12) & 0xF]);
    out.push_back(hex[(code >> 8) & 0xF]);
    out.push_back(hex[(code >> 4) & 0xF]);
    out.push_back(hex[code & 0xF]);
  };
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '<': unicode_escape('<'); continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      unicode_escape(c);
      continue;
    }
    // U+2028 and U+2029 (E2 80 A8/A9) end a line in older script grammars.
    if (c == 0xE2 && i + 2 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(utf8[i + 2]) == 0xA8 || static_cast<unsigned char>(utf8[i + 2]) == 0xA9)) {
      unicode_escape(static_cast<unsigned char>(utf8[i + 2]) == 0xA8 ? 0x2028 : 0x2029);
      // Together with the loop's own step this passes all three bytes of the separator.
      i += 2;
      continue;
    }
    out.push_back(static_cast<char>(c));
  }
  out.push_back('"');
  return out;
}

// Message 0 of channel 3 with the JSON {"a":1} becomes message(3,0,"{\"a\":1}"): the page receives
// the JSON as text, not as an object. The && guard makes the script do nothing in a page without
// the receiver.
std::string channel_message_script(std::uint32_t channel, std::uint32_t index, std::string_view json) {
  return "window.__quillmoor&&window.__quillmoor.message(" + std::to_string(channel) + "," + std::to_string(index) +
         "," + js_string_literal(json) + ");void 0";
}

std::string channel_end_script(std::uint32_t channel, std::uint32_t end) {
  return "window.__quillmoor&&window.__quillmoor.end(" + std::to_string(channel) + "," + std::to_string(end) +
         ");void 0";
}

std::string bridge_init_script() {
  // The built-in script is one function expression; it is called with the list.
  std::string script(bridge_init_source());
  while (!script.empty() && (script.back() == '\n' || script.back() == ' ')) script.pop_back();
  // The call is appended straight to the expression, so the source must not end in a semicolon.
  // With two commands a and b the script ends in (["a","b"]);.
  script += "([";
  const char* separator = "";
  for (const ColumnsForm& form : columns_forms()) {
    script += separator;
    script += js_string_literal(form.command);
    separator = ",";
  }
  script += "]);";
  return script;
}

bool is_own_page_uri(std::string_view uri) {
  const std::string prefix = std::string(own_origin) + "/";
  return uri.substr(0, prefix.size()) == prefix;
}

std::string start_page_uri(std::string_view page) {
  // No slash is added between the two, so the key has to begin with one for is_own_page_uri to
  // accept the address.
  return std::string(own_origin) + asset_key(page);
}

}  // namespace quillmoor::shell
