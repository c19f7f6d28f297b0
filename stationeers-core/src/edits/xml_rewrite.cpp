#include "stationeers/edits/xml_rewrite.hpp"

#include "detail/memory_hints.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <set>
#include <unordered_set>
#include <vector>

#include "stationeers/xml/text.hpp"
#include "stationeers/xml/tokenizer.hpp"

namespace stationeers {

namespace {

using xml::Event;
using xml::EventKind;

constexpr std::string_view kThingRecord = "ThingSaveData";
constexpr std::string_view kAtmosphereRecord = "AtmosphereSaveData";
constexpr std::string_view kReferenceId = "ReferenceId";

std::string describe_code_point(char32_t cp) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(cp));
  return buffer;
}

// Why `text` cannot be the content of an XML 1.0 element, or nothing when it
// can. Escaping makes markup characters safe, but control characters, U+FFFE,
// U+FFFF and broken UTF-8 have no representation at all: a file holding them is
// rejected by every conforming reader, the game's included, so such a value
// would turn a good save into one that no longer loads.
std::optional<std::string> xml_char_problem(std::string_view text) {
  if (!xml::is_valid_utf8(text)) return std::string("is not valid UTF-8");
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

std::uint32_t saturating_count(std::size_t n) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

class Rewriter {
 public:
  Rewriter(std::string_view input, const EditMap& edits)
      : input_(input), edits_(edits), tokenizer_(input, xml::TokenizerOptions{.trim_text = false}) {
    // The reader skips a byte-order mark; it is not written back either.
    if (input_.starts_with("\xEF\xBB\xBF")) copied_to_ = 3;
    for (const auto& [target, text] : edits_) {
      if (const auto* t = std::get_if<ThingText>(&target)) thing_ids_.insert(t->reference_id);
      if (const auto* t = std::get_if<NestedText>(&target)) thing_ids_.insert(t->reference_id);
      if (const auto* t = std::get_if<AtmosphereText>(&target)) atmosphere_ids_.insert(t->reference_id);
    }
  }

  Result<XmlRewriteResult, XmlRewriteError> run() {
    out_.reserve(input_.size() + 256);
    detail::advise_huge_pages(out_.data(), out_.capacity());
    path_.reserve(8);
    has_child_.reserve(8);
    for (;;) {
      const Event& event = tokenizer_.next();
      switch (event.kind) {
        case EventKind::StartTag:
          if (!on_start(event)) return unexpected(XmlRewriteError{std::move(error_)});
          break;
        case EventKind::EndTag:
          on_end(event);
          break;
        case EventKind::EmptyElement:
          if (!on_empty(event)) return unexpected(XmlRewriteError{std::move(error_)});
          break;
        case EventKind::Text:
          if (!on_text(event)) return unexpected(XmlRewriteError{std::move(error_)});
          break;
        case EventKind::DocType:
          replace_event(event);
          out_.append("<!DOCTYPE ");
          out_.append(event.content);
          out_.push_back('>');
          break;
        case EventKind::CData:
        case EventKind::Comment:
        case EventKind::Declaration:
        case EventKind::ProcessingInstruction:
          break;  // copied as read
        case EventKind::Error:
          return unexpected(XmlRewriteError{tokenizer_.error_message()});
        case EventKind::EndOfInput: {
          // Elements may still be open here; a pending text then runs to the end.
          if (pending_.entry != nullptr) finish_pending(input_.size());
          copy_to(input_.size());
          XmlRewriteResult result;
          result.bytes = std::move(out_);
          result.things_modified = saturating_count(things_.size());
          result.atmospheres_modified = saturating_count(atmospheres_.size());
          result.time_set = time_set_;
          for (const EditEntry& entry : edits_) {
            if (!matched_.contains(&entry)) result.unmatched.push_back(entry.first);
          }
          return result;
        }
      }
    }
  }

 private:
  // An element whose text matched and whose content is being copied until its
  // end tag shows whether it is a leaf. Only the innermost open element can be
  // pending: any child start ends the pending state.
  struct Pending {
    const EditEntry* entry = nullptr;
    std::size_t depth = 0;       // the element's path length
    std::size_t out_offset = 0;  // where its content starts in out_
  };

  // Everything read is written as read unless said otherwise, so the output
  // is built from long spans of the input: only what changes is written apart.
  void copy_to(std::size_t offset) {
    out_.append(input_.substr(copied_to_, offset - copied_to_));
    copied_to_ = offset;
  }
  // The event is not copied; what the caller appends next stands in its place.
  void replace_event(const Event& event) {
    copy_to(event.offset);
    copied_to_ = event.offset + event.raw.size();
  }

  bool check_name(const Event& event) {
    if (xml::is_valid_utf8(event.name)) return true;
    error_ = "element name at byte " + std::to_string(event.offset + 1) + " is not valid UTF-8";
    return false;
  }

  // A child element arrived: the current element is not a leaf. An element
  // with children is never edited, because replacing its texts would put the
  // new value between its children (or delete them, were the whole content
  // replaced). What was copied of it stays as it was read.
  void note_child() {
    pending_.entry = nullptr;
    if (!has_child_.empty()) has_child_.back() = true;
  }

  bool on_start(const Event& event) {
    if (!check_name(event)) return false;
    note_child();
    path_.push_back(event.name);
    has_child_.push_back(false);
    opened_ = {path_.size(), event.offset + event.raw.size()};
    if (!record_) {
      if (event.name == kThingRecord) {
        record_.emplace(OpenRecord{RecordKind::Thing, path_.size(), std::nullopt});
        record_edited_ = false;
      } else if (event.name == kAtmosphereRecord) {
        record_.emplace(OpenRecord{RecordKind::Atmosphere, path_.size(), std::nullopt});
        record_edited_ = false;
      }
    }
    return true;
  }

  // A leaf: its whole content (every text run, and any comment, CDATA section
  // or processing instruction between them) up to `content_end` becomes the
  // new text once. Writing it once per run would repeat the value.
  void finish_pending(std::size_t content_end) {
    out_.resize(pending_.out_offset);
    copied_to_ = content_end;
    append_escaped(out_, pending_.entry->second);
    commit(*pending_.entry);
    pending_.entry = nullptr;
  }

  void on_end(const Event& event) {
    if (pending_.entry != nullptr && pending_.depth == path_.size()) finish_pending(event.offset);
    // An end tag straight after its own start tag closes an element with no
    // content at all (as an empty value is written back): its text goes between.
    if (opened_.depth == path_.size() && opened_.end == event.offset) {
      if (const EditEntry* entry = lookup(path_.size(), event.name)) {
        copy_to(event.offset);
        append_escaped(out_, entry->second);
        commit(*entry);
      }
    }
    // Written "</name>": white space before the ">" is dropped.
    if (event.raw.size() != event.name.size() + 3) {
      replace_event(event);
      out_.append("</");
      out_.append(event.name);
      out_.push_back('>');
    }
    if (record_ && record_->depth == path_.size()) record_.reset();
    if (!path_.empty()) {
      path_.pop_back();
      has_child_.pop_back();
    }
  }

  bool on_empty(const Event& event) {
    if (!check_name(event)) return false;
    note_child();
    const EditEntry* entry = lookup(path_.size() + 1, event.name);
    if (entry == nullptr) return true;  // copied as read
    // "<X a="1" />" becomes "<X a="1">text</X>": the attributes stay as read.
    replace_event(event);
    out_.push_back('<');
    out_.append(xml::trim_xml_space(event.content));  // the name starts it: only the end trims
    out_.push_back('>');
    append_escaped(out_, entry->second);
    out_.append("</");
    out_.append(event.name);
    out_.push_back('>');
    commit(*entry);
    return true;
  }

  bool on_text(const Event& event) {
    if (path_.empty()) return true;  // copied as read
    const std::string_view element = path_.back();
    if (element == kReferenceId) {
      auto text = xml::unescape(event.content);
      if (!text) {
        error_ = std::move(text.error());
        return false;
      }
      if (record_ && path_.size() == record_->depth + 1) {
        record_edited_ = (record_->kind == RecordKind::Thing ? thing_ids_ : atmosphere_ids_).contains(*text);
        record_->reference_id = std::move(*text);
      }
    }
    // Later runs of an element already pending are copied and dropped with the
    // rest of its content at its end tag; a run after a child never matches.
    if (pending_.entry == nullptr && !has_child_.back()) {
      if (const EditEntry* entry = lookup(path_.size(), element)) {
        copy_to(event.offset);
        pending_ = Pending{entry, path_.size(), out_.size()};
      }
    }
    return true;
  }

  // edit_for_element, skipped inside records whose reference id no target names.
  const EditEntry* lookup(std::size_t depth, std::string_view name) const {
    if (record_ && !record_edited_) return nullptr;
    return edit_for_element(edits_, path_, depth, name, record_ ? &*record_ : nullptr);
  }

  void commit(const EditEntry& entry) {
    matched_.insert(&entry);
    const EditTarget& target = entry.first;
    if (const auto* t = std::get_if<ThingText>(&target)) {
      things_.insert(t->reference_id);
    } else if (const auto* n = std::get_if<NestedText>(&target)) {
      things_.insert(n->reference_id);
    } else if (const auto* a = std::get_if<AtmosphereText>(&target)) {
      atmospheres_.insert(a->reference_id);
    } else {
      time_set_ = true;
    }
  }

  std::string_view input_;
  const EditMap& edits_;
  xml::Tokenizer tokenizer_;
  std::string out_;
  std::size_t copied_to_ = 0;  // input before this offset is in out_ or replaced
  std::vector<std::string_view> path_;
  std::vector<bool> has_child_;  // parallel to path_: that element has had a child element
  std::optional<OpenRecord> record_;
  bool record_edited_ = false;  // some target names the open record's reference id
  Pending pending_;
  std::set<std::string_view, std::less<>> thing_ids_;
  std::set<std::string_view, std::less<>> atmosphere_ids_;
  std::unordered_set<std::string> things_;
  std::unordered_set<std::string> atmospheres_;
  bool time_set_ = false;
  std::unordered_set<const EditEntry*> matched_;
  // The element whose start tag was read last: its path length and where the tag ends.
  struct Opened {
    std::size_t depth = 0;
    std::size_t end = 0;
  } opened_;
  std::string error_;
};

}  // namespace

Result<XmlRewriteResult, XmlRewriteError> rewrite_xml_entry(std::string_view bytes, const EditMap& edits) {
  if (edits.empty()) return XmlRewriteResult{std::string(bytes), 0, 0, false, {}};
  // Refuse before reading anything: a value that XML cannot hold must not reach the file.
  for (const auto& [target, text] : edits) {
    if (auto problem = xml_char_problem(text)) {
      return unexpected(XmlRewriteError{"new text for " + describe_edit_target(target) + " " + *problem});
    }
  }
  return Rewriter(bytes, edits).run();
}

const EditEntry* edit_for_element(const EditMap& edits, std::span<const std::string_view> path, std::size_t depth,
                                  std::string_view name, const OpenRecord* record) {
  auto find = [&](const EditTargetKey& key) -> const EditEntry* {
    auto it = edits.find(key);
    return it == edits.end() ? nullptr : &*it;
  };
  if (record == nullptr) {
    if (depth != 2 || (name != "DateTime" && name != "DaysPast")) return nullptr;
    if (const EditEntry* entry = find({EditTargetKind::WorldTime, name, {}, {}})) return entry;
    return find({EditTargetKind::MetaTime, name, {}, {}});
  }
  if (!record->reference_id) return nullptr;
  const std::string_view id = *record->reference_id;
  if (record->kind == RecordKind::Atmosphere) {
    if (depth != record->depth + 1) return nullptr;
    return find({EditTargetKind::AtmosphereText, id, name, {}});
  }
  if (depth == record->depth + 1) return find({EditTargetKind::ThingText, id, name, {}});
  if (depth == record->depth + 2 && record->depth < path.size()) {
    return find({EditTargetKind::NestedText, id, path[record->depth], name});
  }
  return nullptr;
}

}  // namespace stationeers
