#pragma once

// The rewrite of world.xml or world_meta.xml as splices of its input, shared
// by the whole rewrite (rewrite_xml_entry) and the streamed one
// (RewrittenInput).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>  // std::less
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "edits/splice.hpp"
#include "stationeers/edits/edit_match.hpp"
#include "stationeers/edits/edit_target.hpp"
#include "stationeers/edits/xml_rewrite_result.hpp"
#include "stationeers/xml/text.hpp"
#include "stationeers/xml/tokenizer.hpp"
#include "xml/escape.hpp"

namespace stationeers::detail {

inline constexpr std::string_view kThingRecord = "ThingSaveData";
inline constexpr std::string_view kAtmosphereRecord = "AtmosphereSaveData";
inline constexpr std::string_view kReferenceId = "ReferenceId";
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
inline constexpr std::string_view kDocType = "<!DOCTYPE ";

inline std::uint32_t saturating_count(std::size_t n) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

// The refusal of a value that XML cannot hold, before anything is read.
std::optional<XmlRewriteError> refused_value(const EditMap& edits);

// Each file that reads events has a copy of its own (the unnamed namespace):
// with internal linkage GCC inlines the steps of one event (on_empty among
// them) into step(), where as shared inline members it left them as calls,
// one per event.
namespace {

// The rewrite, one event at a time, as splices of the input: everything read
// is written as read except where a splice says otherwise, so the output is
// the input's long spans with the few changes between them. The tokenizer may
// read the input whole or streamed; the rewriter holds no view of it past an
// event, only offsets.
class Rewriter {
 public:
  Rewriter(xml::Tokenizer& tokenizer, const EditMap& edits) : tokenizer_(tokenizer), edits_(edits) {
    for (const auto& [target, text] : edits_) {
      if (const auto* t = std::get_if<ThingText>(&target)) thing_ids_.insert(t->reference_id);
      if (const auto* t = std::get_if<NestedText>(&target)) thing_ids_.insert(t->reference_id);
      if (const auto* t = std::get_if<AtmosphereText>(&target)) atmosphere_ids_.insert(t->reference_id);
    }
    has_child_.reserve(8);
  }

  // Reads and handles the next event; false once the input has ended (done())
  // or the rewrite failed (failed()).
  bool step() {
    const xml::Event& event = tokenizer_.next();
    if (first_event_) {
      first_event_ = false;
      // The reader skips a byte-order mark, and so the first event starts
      // after it; it is not written back either.
      if (event.kind != xml::EventKind::Error && event.offset == kByteOrderMark.size()) splice(0, event.offset, {});
    }
    switch (event.kind) {
      case xml::EventKind::StartTag:
        if (!on_start(event)) return false;
        break;
      case xml::EventKind::EndTag:
        on_end(event);
        break;
      case xml::EventKind::EmptyElement:
        if (!on_empty(event)) return false;
        break;
      case xml::EventKind::Text:
        if (!on_text(event)) return false;
        break;
      case xml::EventKind::DocType:
        on_doctype(event);
        break;
      case xml::EventKind::CData:
      case xml::EventKind::Comment:
      case xml::EventKind::Declaration:
      case xml::EventKind::ProcessingInstruction:
        break;  // copied as read
      case xml::EventKind::Error:
        return fail(tokenizer_.error_message());
      case xml::EventKind::EndOfInput:
        // Elements may still be open here; a pending text then runs to the end.
        if (pending_.entry != nullptr) finish_pending(event.offset);
        input_size_ = event.offset;
        done_ = true;
        frontier_ = std::numeric_limits<std::uint64_t>::max();
        return false;
    }
    // A splice still to come starts at the next event, or inside the pending
    // content, whose fate its end tag decides.
    frontier_ = pending_.entry != nullptr ? pending_.content_begin : event.offset + event.raw.size();
    return true;
  }

  bool done() const { return done_; }
  bool failed() const { return failed_; }
  std::string& error() { return error_; }

  // The splices in input order: the first final_splices() of them are final,
  // the rest may still be dropped. None but those before frontier() can come.
  std::deque<Splice>& splices() { return splices_; }
  std::size_t final_splices() const { return splices_.size() - provisional_; }
  std::uint64_t frontier() const { return frontier_; }

  // After the end: the size of the output, and what the answer tells.
  std::uint64_t output_size() const { return static_cast<std::uint64_t>(static_cast<std::int64_t>(input_size_) + delta_); }
  XmlRewriteResult result() const {
    XmlRewriteResult result;
    result.things_modified = saturating_count(things_.size());
    result.atmospheres_modified = saturating_count(atmospheres_.size());
    result.time_set = time_set_;
    for (const EditEntry& entry : edits_) {
      if (!matched_.contains(&entry)) result.unmatched.push_back(entry.first);
    }
    return result;
  }

 private:
  // An element whose text matched and whose content is passed over until its
  // end tag shows whether it is a leaf. Only the innermost open element can be
  // pending: any child start ends the pending state.
  struct Pending {
    const EditEntry* entry = nullptr;
    std::size_t depth = 0;            // the element's depth
    std::uint64_t content_begin = 0;  // where its content starts in the input
  };

  bool fail(std::string message) {
    error_ = std::move(message);
    failed_ = true;
    return false;
  }

  // Records that [begin, end) of the input becomes `text`. While an element is
  // pending the splice is provisional: a leaf's new text replaces its whole
  // content, splices inside it included.
  void splice(std::uint64_t begin, std::uint64_t end, std::string text) {
    const std::int64_t change = static_cast<std::int64_t>(text.size()) - static_cast<std::int64_t>(end - begin);
    const bool provisional = pending_.entry != nullptr;
    (provisional ? provisional_delta_ : delta_) += change;
    splices_.push_back(Splice{begin, end, std::move(text)});
    if (provisional) ++provisional_;
  }

  bool check_name(const xml::Event& event) {
    if (xml::is_valid_utf8(event.name)) return true;
    return fail("element name at byte " + std::to_string(event.offset + 1) + " is not valid UTF-8");
  }

  // The pending element has a child, or ended without being a leaf: what was
  // passed over of it stays as it was read, and its splices stand.
  void cancel_pending() {
    if (pending_.entry == nullptr) return;
    pending_.entry = nullptr;
    delta_ += provisional_delta_;
    provisional_delta_ = 0;
    provisional_ = 0;
  }

  // A child element arrived: the current element is not a leaf. An element
  // with children is never edited, because replacing its texts would put the
  // new value between its children (or delete them, were the whole content
  // replaced).
  void note_child() {
    cancel_pending();
    if (!has_child_.empty()) has_child_.back() = true;
  }

  bool on_start(const xml::Event& event) {
    if (!check_name(event)) return false;
    note_child();
    has_child_.push_back(false);
    const std::size_t depth = tokenizer_.depth();
    opened_ = {depth, event.offset + event.raw.size()};
    if (!record_) {
      if (event.name == kThingRecord) {
        record_.emplace(OpenRecord{RecordKind::Thing, depth, std::nullopt});
        record_edited_ = false;
      } else if (event.name == kAtmosphereRecord) {
        record_.emplace(OpenRecord{RecordKind::Atmosphere, depth, std::nullopt});
        record_edited_ = false;
      }
    }
    return true;
  }

  // A leaf: its whole content (every text run, and any comment, CDATA section
  // or processing instruction between them) up to `content_end` becomes the
  // new text once. Writing it once per run would repeat the value.
  void finish_pending(std::uint64_t content_end) {
    const EditEntry* entry = pending_.entry;
    for (; provisional_ > 0; --provisional_) splices_.pop_back();
    provisional_delta_ = 0;
    pending_.entry = nullptr;
    splice(pending_.content_begin, content_end, xml::escaped(entry->second));
    commit(*entry);
  }

  void on_end(const xml::Event& event) {
    // The tokenizer has closed the element already.
    const std::size_t depth = tokenizer_.depth() + 1;
    if (pending_.entry != nullptr && pending_.depth == depth) finish_pending(event.offset);
    // An end tag straight after its own start tag closes an element with no
    // content at all (as an empty value is written back): its text goes between.
    if (opened_.depth == depth && opened_.end == event.offset) {
      if (const EditEntry* entry = lookup(depth, event.name)) {
        splice(event.offset, event.offset, xml::escaped(entry->second));
        commit(*entry);
      }
    }
    // Written "</name>": white space before the ">" is dropped.
    if (event.raw.size() != event.name.size() + 3) {
      splice(event.offset + 2 + event.name.size(), event.offset + event.raw.size() - 1, {});
    }
    if (record_ && record_->depth == depth) record_.reset();
    if (!has_child_.empty()) has_child_.pop_back();
  }

  bool on_empty(const xml::Event& event) {
    if (!check_name(event)) return false;
    note_child();
    const EditEntry* entry = lookup(tokenizer_.depth() + 1, event.name);
    if (entry == nullptr) return true;  // copied as read
    // "<X a="1" />" becomes "<X a="1">text</X>": the attributes stay as read,
    // and the name starts the content, so only its end is trimmed.
    const std::size_t kept = 1 + xml::trim_xml_space(event.content).size();
    std::string text = ">";
    xml::append_escaped(text, entry->second);
    text.append("</").append(event.name).push_back('>');
    splice(event.offset + kept, event.offset + event.raw.size(), std::move(text));
    commit(*entry);
    return true;
  }

  bool on_text(const xml::Event& event) {
    const std::size_t depth = tokenizer_.depth();
    if (depth == 0) return true;  // copied as read
    const std::string_view element = tokenizer_.open_names().back();
    if (element == kReferenceId) {
      auto text = xml::unescape(event.content);
      if (!text) return fail(xml::to_string(text.error()));
      if (record_ && depth == record_->depth + 1) {
        record_edited_ = (record_->kind == RecordKind::Thing ? thing_ids_ : atmosphere_ids_).contains(*text);
        record_->reference_id = std::move(*text);
      }
    }
    // Later runs of an element already pending are passed over with the rest
    // of its content; a run after a child never matches.
    if (pending_.entry == nullptr && !has_child_.back()) {
      if (const EditEntry* entry = lookup(depth, element)) pending_ = Pending{entry, depth, event.offset};
    }
    return true;
  }

  // Written "<!DOCTYPE " and its content: the keyword's case and the white
  // space after it are the reader's own.
  void on_doctype(const xml::Event& event) {
    const std::size_t prefix = static_cast<std::size_t>(event.content.data() - event.raw.data());
    if (event.raw.substr(0, prefix) != kDocType) splice(event.offset, event.offset + prefix, std::string(kDocType));
  }

  // edit_for_element, skipped inside records whose reference id no target names.
  const EditEntry* lookup(std::size_t depth, std::string_view name) const {
    if (record_ && !record_edited_) return nullptr;
    return edit_for_element(edits_, tokenizer_.open_names(), depth, name, record_ ? &*record_ : nullptr);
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

  xml::Tokenizer& tokenizer_;
  const EditMap& edits_;
  bool first_event_ = true;
  bool done_ = false;
  bool failed_ = false;
  std::string error_;
  std::vector<bool> has_child_;  // per open element: it has had a child element
  std::optional<OpenRecord> record_;
  bool record_edited_ = false;  // some target names the open record's reference id
  Pending pending_;
  std::set<std::string_view, std::less<>> thing_ids_;
  std::set<std::string_view, std::less<>> atmosphere_ids_;
  std::unordered_set<std::string> things_;
  std::unordered_set<std::string> atmospheres_;
  bool time_set_ = false;
  std::unordered_set<const EditEntry*> matched_;
  // The element whose start tag was read last: its depth and where the tag ends.
  struct Opened {
    std::size_t depth = 0;
    std::uint64_t end = 0;
  } opened_;

  std::deque<Splice> splices_;
  std::size_t provisional_ = 0;  // the last splices, recorded while an element is pending
  std::int64_t delta_ = 0;       // what the final splices add to the input's size
  std::int64_t provisional_delta_ = 0;
  std::uint64_t frontier_ = 0;
  std::uint64_t input_size_ = 0;
};

}  // namespace

}  // namespace stationeers::detail
