#include "stationeers/edits/xml_rewrite.hpp"

#include "detail/memory_hints.hpp"
#include "edits/xml_rewrite_stream.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>  // memcpy
#include <deque>
#include <limits>
#include <optional>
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

std::string escaped(std::string_view text) {
  std::string out;
  append_escaped(out, text);
  return out;
}

// The refusal of a value that XML cannot hold, before anything is read.
std::optional<XmlRewriteError> refused_value(const EditMap& edits) {
  for (const auto& [target, text] : edits) {
    if (auto problem = xml_char_problem(text)) {
      return XmlRewriteError{"new text for " + describe_edit_target(target) + " " + *problem};
    }
  }
  return std::nullopt;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kDocType = "<!DOCTYPE ";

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
    const Event& event = tokenizer_.next();
    if (first_event_) {
      first_event_ = false;
      // The reader skips a byte-order mark, and so the first event starts
      // after it; it is not written back either.
      if (event.kind != EventKind::Error && event.offset == kByteOrderMark.size()) splice(0, event.offset, {});
    }
    switch (event.kind) {
      case EventKind::StartTag:
        if (!on_start(event)) return false;
        break;
      case EventKind::EndTag:
        on_end(event);
        break;
      case EventKind::EmptyElement:
        if (!on_empty(event)) return false;
        break;
      case EventKind::Text:
        if (!on_text(event)) return false;
        break;
      case EventKind::DocType:
        on_doctype(event);
        break;
      case EventKind::CData:
      case EventKind::Comment:
      case EventKind::Declaration:
      case EventKind::ProcessingInstruction:
        break;  // copied as read
      case EventKind::Error:
        return fail(tokenizer_.error_message());
      case EventKind::EndOfInput:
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
  std::deque<detail::Splice>& splices() { return splices_; }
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
    splices_.push_back(detail::Splice{begin, end, std::move(text)});
    if (provisional) ++provisional_;
  }

  bool check_name(const Event& event) {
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

  bool on_start(const Event& event) {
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
    splice(pending_.content_begin, content_end, escaped(entry->second));
    commit(*entry);
  }

  void on_end(const Event& event) {
    // The tokenizer has closed the element already.
    const std::size_t depth = tokenizer_.depth() + 1;
    if (pending_.entry != nullptr && pending_.depth == depth) finish_pending(event.offset);
    // An end tag straight after its own start tag closes an element with no
    // content at all (as an empty value is written back): its text goes between.
    if (opened_.depth == depth && opened_.end == event.offset) {
      if (const EditEntry* entry = lookup(depth, event.name)) {
        splice(event.offset, event.offset, escaped(entry->second));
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

  bool on_empty(const Event& event) {
    if (!check_name(event)) return false;
    note_child();
    const EditEntry* entry = lookup(tokenizer_.depth() + 1, event.name);
    if (entry == nullptr) return true;  // copied as read
    // "<X a="1" />" becomes "<X a="1">text</X>": the attributes stay as read,
    // and the name starts the content, so only its end is trimmed.
    const std::size_t kept = 1 + xml::trim_xml_space(event.content).size();
    std::string text = ">";
    append_escaped(text, entry->second);
    text.append("</").append(event.name).push_back('>');
    splice(event.offset + kept, event.offset + event.raw.size(), std::move(text));
    commit(*entry);
    return true;
  }

  bool on_text(const Event& event) {
    const std::size_t depth = tokenizer_.depth();
    if (depth == 0) return true;  // copied as read
    const std::string_view element = tokenizer_.open_names().back();
    if (element == kReferenceId) {
      auto text = xml::unescape(event.content);
      if (!text) return fail(std::move(text.error()));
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
  void on_doctype(const Event& event) {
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

  std::deque<detail::Splice> splices_;
  std::size_t provisional_ = 0;  // the last splices, recorded while an element is pending
  std::int64_t delta_ = 0;       // what the final splices add to the input's size
  std::int64_t provisional_delta_ = 0;
  std::uint64_t frontier_ = 0;
  std::uint64_t input_size_ = 0;
};

}  // namespace

Result<XmlRewriteResult, XmlRewriteError> rewrite_xml_entry(std::string_view bytes, const EditMap& edits) {
  if (edits.empty()) return XmlRewriteResult{std::string(bytes), 0, 0, false, {}};
  // Refuse before reading anything: a value that XML cannot hold must not reach the file.
  if (auto refused = refused_value(edits)) return unexpected(std::move(*refused));
  xml::Tokenizer tokenizer(bytes, xml::TokenizerOptions{.trim_text = false});
  Rewriter rewriter(tokenizer, edits);
  while (rewriter.step()) {
  }
  if (rewriter.failed()) return unexpected(XmlRewriteError{std::move(rewriter.error())});
  XmlRewriteResult result = rewriter.result();
  result.bytes.reserve(static_cast<std::size_t>(rewriter.output_size()));
  detail::advise_huge_pages(result.bytes.data(), result.bytes.capacity());
  std::size_t copied_to = 0;
  for (const detail::Splice& splice : rewriter.splices()) {
    result.bytes.append(bytes.substr(copied_to, static_cast<std::size_t>(splice.begin) - copied_to));
    result.bytes.append(splice.text);
    copied_to = static_cast<std::size_t>(splice.end);
  }
  result.bytes.append(bytes.substr(copied_to));
  return result;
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


namespace detail {

// The rewrite beside the read. The tokenizer reads the input through this,
// which keeps every byte it passes on until the output has passed it: the
// splices say where the output differs, the kept bytes are the rest.
struct RewrittenInput::Replay final : xml::InputSource {
  Replay(xml::InputSource& input, const EditMap& edits, std::size_t window)
      : input(input), tokenizer(*this, window, xml::TokenizerOptions{.trim_text = false}), rewriter(tokenizer, edits) {}

  std::size_t read(char* buffer, std::size_t size) override {
    const std::size_t n = input.read(buffer, size);
    kept.insert(kept.end(), buffer, buffer + n);
    return n;
  }

  // The kept bytes from input offset `position`, which the output has reached.
  std::size_t copy_kept(std::uint64_t position, char* buffer, std::size_t size) {
    const std::size_t at = static_cast<std::size_t>(position - kept_from);
    const std::size_t n = std::min(size, kept.size() - at);
    std::memcpy(buffer, kept.data() + at, n);
    return n;
  }

  // Forgets what the output has passed, once that is a good part of what is
  // kept, so that moving the rest costs little per byte.
  void release(std::uint64_t position) {
    constexpr std::size_t kReleaseBytes = std::size_t{256} << 10;
    const std::size_t passed = static_cast<std::size_t>(position - kept_from);
    if (passed < kReleaseBytes || passed * 2 < kept.size()) return;
    kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(passed));
    kept_from = position;
  }

  xml::InputSource& input;
  std::vector<char> kept;
  std::uint64_t kept_from = 0;  // input offset of kept[0]
  xml::Tokenizer tokenizer;
  Rewriter rewriter;
};

RewrittenInput::RewrittenInput(xml::InputSource& input, const EditMap& edits, std::size_t window) {
  // Refused before anything is read, as the whole rewrite refuses it.
  if (auto refused = refused_value(edits)) {
    failure_ = std::move(refused->message);
    return;
  }
  replay_ = std::make_unique<Replay>(input, edits, window);
}

RewrittenInput::~RewrittenInput() = default;

std::size_t RewrittenInput::read(char* buffer, std::size_t size) {
  constexpr std::size_t kRunBytes = std::size_t{64} << 10;
  std::size_t out = 0;
  while (out < size && !failure_) {
    Rewriter& rewriter = replay_->rewriter;
    if (emitting_ != nullptr) {
      const std::size_t n = std::min(size - out, emitting_->text.size() - emitted_);
      std::memcpy(buffer + out, emitting_->text.data() + emitted_, n);
      out += n;
      emitted_ += n;
      if (emitted_ < emitting_->text.size()) break;
      // The spliced-out bytes were read: the splice ends before the frontier.
      position_ = emitting_->end;
      emitting_ = nullptr;
      rewriter.splices().pop_front();
      continue;
    }
    // The next splice known, or nothing before the frontier.
    const Splice* next = rewriter.final_splices() > 0 ? &rewriter.splices().front() : nullptr;
    const std::uint64_t limit = next != nullptr ? next->begin : rewriter.frontier();
    // Bytes are given in runs: up to a splice, or once the frontier is far
    // enough ahead, rather than event by event.
    const bool run_ready = next != nullptr || rewriter.done() || limit - position_ >= std::min(size - out, kRunBytes);
    if (position_ < limit && run_ready) {
      const std::size_t n = replay_->copy_kept(
          position_, buffer + out, static_cast<std::size_t>(std::min<std::uint64_t>(size - out, limit - position_)));
      if (n == 0) break;  // the input ended; its owner reports why
      position_ += n;
      out += n;
      replay_->release(position_);
      continue;
    }
    if (next != nullptr) {
      emitting_ = next;
      emitted_ = 0;
      continue;
    }
    if (rewriter.done()) break;
    // Nothing to give yet: the rewrite reads on until there is.
    const std::uint64_t wanted = position_ + std::min(size - out, kRunBytes);
    while (rewriter.final_splices() == 0 && rewriter.frontier() < wanted) {
      if (rewriter.step()) continue;
      if (rewriter.failed()) failure_ = std::move(rewriter.error());
      break;
    }
  }
  return out;
}

std::optional<XmlRewriteResult> RewrittenInput::result() const {
  if (failure_ || !replay_->rewriter.done() || emitting_ != nullptr || replay_->rewriter.final_splices() > 0) {
    return std::nullopt;
  }
  return replay_->rewriter.result();
}

}  // namespace detail

}  // namespace stationeers
