#pragma once

// The pull tokenizer that every reader of the game's XML and the byte-preserving
// rewrite share. It never allocates per token: names, texts and contents are
// slices of the input, and unescaping is left to the reader that keeps a text.
// It reads either a whole input held in memory or a stream of pieces through a
// small window that it reuses.

#include <array>  // the first attribute names kept without allocating
#include <cstddef>
#include <cstdint>
#include <memory>  // the window of a streamed input
#include <span>    // the open elements' names
#include <string>
#include <string_view>
#include <unordered_set>  // repeated-name check on elements with many attributes
#include <vector>

#include "stationeers/byte_source.hpp"

namespace stationeers::xml {

enum class EventKind : std::uint8_t {
  StartTag,
  EndTag,
  EmptyElement,
  Text,
  CData,
  Comment,
  Declaration,
  ProcessingInstruction,
  DocType,
  EndOfInput,
  Error,
};

struct TokenizerOptions {
  // Drop space, tab, CR and LF at both ends of each text run; a run that is all
  // white space then yields no event. The rewrite turns this off to see every byte.
  bool trim_text = true;
};

struct Event {
  EventKind kind = EventKind::EndOfInput;
  // The whole event exactly as it stands in the input ("<a b='1'>", "</a >",
  // "text", "<!--x-->"); for a trimmed text, the untrimmed run.
  std::string_view raw;
  // StartTag, EndTag, EmptyElement: the tag name's raw bytes, prefix included
  // (for an EndTag also in `content`).
  std::string_view name;
  // StartTag, EmptyElement: everything between "<" and ">" (or "/>"), name and
  //   attributes with their spacing.
  // Text: the run's bytes, trimmed when the option is on; not unescaped.
  // CData, Comment, Declaration, ProcessingInstruction: what stands between the
  //   delimiters ("<![CDATA[" "]]>", "<!--" "-->", "<?" "?>").
  // DocType: what follows the keyword and its white space, up to the closing ">".
  std::string_view content;
  // StartTag, EmptyElement: the bytes after the name, up to ">" or "/>".
  std::string_view attributes;
  // Offset of `raw` in the input given to the tokenizer (a skipped byte order
  // mark counts); for Error, where the fault was found.
  std::size_t offset = 0;
};

class Tokenizer {
 public:
  // The whole input in memory: every view an event holds stays valid as long
  // as the input does.
  explicit Tokenizer(std::string_view input, TokenizerOptions options = {});
  // A streamed input, read from `source` into a window of `window` bytes that
  // grows only to hold one event larger than itself. The events, offsets and
  // error texts are those of the whole input; but the views an event holds are
  // valid only until the next call to next(). The source must outlive the
  // tokenizer.
  Tokenizer(ByteSource& source, std::size_t window, TokenizerOptions options = {});

  // The next event. After EndOfInput or Error every further call returns the
  // same event again. Error events carry the description in error_message().
  // Elements still open at the end of input are no error; depth() tells.
  const Event& next();

  const std::string& error_message() const { return error_; }
  // Number of open elements after the last event; more than
  // detail::read_limits::kXmlDepth open at once are an error.
  std::size_t depth() const { return depth_; }
  // Their names, outermost first. A streamed input keeps them valid until the
  // next call to next(), also when the window has moved past their tags.
  std::span<const std::string_view> open_names() const { return {open_.data(), depth_}; }

 private:
  const Event& scan();
  bool reaches_window_end(const Event& event) const;
  void refill();
  void keep_open_names();
  std::string at(std::size_t position) const;
  bool fail(std::string message);
  const Event& emit(EventKind kind, std::size_t start, std::size_t end);
  const Event& end_of_input();
  const Event& read_text(std::size_t start);
  bool push_open(std::string_view name, std::size_t start);
  const Event& read_start_tag(std::size_t start);
  const Event& read_end_tag(std::size_t start);
  const Event& read_bang(std::size_t start);
  const Event& read_question(std::size_t start);

  std::string_view input_;
  TokenizerOptions options_;
  std::size_t pos_ = 0;
  Event event_;
  // Names of the open elements, outermost first, in open_[0, depth_). The
  // vector is only ever grown (doubling), never shrunk, so a pass allocates
  // only when it nests deeper than before.
  std::vector<std::string_view> open_;
  std::size_t depth_ = 0;
  std::string error_;
  bool done_ = false;

  // A streamed input only: the window, of which input_ is the part filled;
  // the offset in the whole input of its first byte; and the names of open
  // elements that the window no longer holds, outermost first.
  ByteSource* source_ = nullptr;
  std::unique_ptr<char[]> window_;
  std::size_t window_size_ = 0;
  std::size_t origin_ = 0;
  bool source_done_ = false;
  std::vector<char> names_;
};

struct Attribute {
  std::string_view name;
  // Verbatim from between the quotes: not unescaped, possibly not valid UTF-8.
  std::string_view value;
};

// Iterates the attributes of a StartTag or EmptyElement event (its `attributes`
// slice). Malformed attributes (no "=", no quotes, a repeated name) surface only
// here, as the reader iterates.
class AttributeIterator {
 public:
  explicit AttributeIterator(std::string_view attributes);

  // Fills `attribute` and returns true, or returns false at the end or on an
  // error; has_error() tells which.
  bool next(Attribute& attribute);
  bool has_error() const { return !error_.empty(); }
  const std::string& error_message() const { return error_; }
  // After an error, steps over the malformed attribute so that next() goes on
  // with the one after it, for readers that skip such attributes. A repeated
  // name ends with its value; a name without "=" ends at the name; an unquoted
  // value runs to the next white space; an unclosed quote runs to the end.
  void skip_malformed();

 private:
  bool fail(std::string message, std::size_t resume);

  std::string_view input_;
  std::size_t pos_ = 0;
  // Where skip_malformed() goes on after the current error.
  std::size_t resume_ = 0;
  // Names met so far, for the repeated-name check: the first few in place
  // without allocating, the rest (rare) hashed so that a tag with very many
  // attributes stays linear.
  std::array<std::string_view, 8> first_seen_{};
  std::size_t seen_count_ = 0;
  std::unordered_set<std::string_view> seen_;
  std::string error_;
};

}  // namespace stationeers::xml
