#include "stationeers/xml/tokenizer.hpp"

#include <algorithm>
#include <cstring>  // memchr
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>  // sixteen bytes at a time in the hot scans
#endif

#include "stationeers/read_limits.hpp"
#include "stationeers/xml/text.hpp"

namespace stationeers::xml {
namespace {

using CharTable = std::array<bool, 256>;

constexpr CharTable make_table(std::string_view members) {
  CharTable table{};
  for (char c : members) table[static_cast<unsigned char>(c)] = true;
  return table;
}

// White space inside markup and the reader's own text trim.
constexpr CharTable kSpace = make_table(" \t\r\n");
// Bytes that end a tag name. The last four can never follow a name and make
// the tag malformed.
constexpr CharTable kNameStop = make_table(" \t\r\n/><=\"'");
// Bytes that matter while looking for the ">" that closes a start tag.
constexpr CharTable kTagStop = make_table(">\"'");

bool is_space(char c) { return kSpace[static_cast<unsigned char>(c)]; }
bool is_name_stop(char c) { return kNameStop[static_cast<unsigned char>(c)]; }

#if defined(__SSE2__)
// Bit k set when byte k of `v` is white space.
inline unsigned space_mask(__m128i v) {
  const __m128i space = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
  return static_cast<unsigned>(_mm_movemask_epi8(space));
}
#endif

// The index of the first byte at or after `i` that is not white space.
inline std::size_t skip_space(const char* base, std::size_t i, std::size_t size) {
#if defined(__SSE2__)
  while (i + 16 <= size) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i));
    const unsigned other = ~space_mask(v) & 0xFFFFu;
    if (other != 0) return i + static_cast<std::size_t>(__builtin_ctz(other));
    i += 16;
  }
#endif
  while (i < size && is_space(base[i])) ++i;
  return i;
}

// The index of the first byte at or after `i` that ends a name.
inline std::size_t scan_name(const char* base, std::size_t i, std::size_t size) {
#if defined(__SSE2__)
  // Every byte from '?' (0x3F) up belongs to a name; only below that does the
  // table have to decide. Names are mostly letters, so this settles most of them.
  while (i + 16 <= size) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i));
    const __m128i high = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(0x3F)), v);
    const unsigned low = ~static_cast<unsigned>(_mm_movemask_epi8(high)) & 0xFFFFu;
    if (low != 0) {
      i += static_cast<std::size_t>(__builtin_ctz(low));
      break;
    }
    i += 16;
  }
#endif
  while (i < size && !is_name_stop(base[i])) ++i;
  return i;
}

// The index of the next '<' at or after `i`, or size.
inline std::size_t find_tag(const char* base, std::size_t i, std::size_t size) {
#if defined(__SSE2__)
  // Values are short: look at the first sixteen bytes before paying for a call.
  if (i + 16 <= size) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i));
    const unsigned hit = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('<'))));
    if (hit != 0) return i + static_cast<std::size_t>(__builtin_ctz(hit));
    i += 16;
  }
#endif
  const void* lt = std::memchr(base + i, '<', size - i);
  return lt ? static_cast<std::size_t>(static_cast<const char*>(lt) - base) : size;
}

// Byte equality for short runs such as names, without a library call: word
// loads, the last one overlapping, never reading outside either run.
inline bool same_bytes(const char* a, const char* b, std::size_t n) {
  if (n >= 8) {
    std::uint64_t x;
    std::uint64_t y;
    for (std::size_t k = 0; k + 8 <= n; k += 8) {
      std::memcpy(&x, a + k, 8);
      std::memcpy(&y, b + k, 8);
      if (x != y) return false;
    }
    std::memcpy(&x, a + n - 8, 8);
    std::memcpy(&y, b + n - 8, 8);
    return x == y;
  }
  if (n >= 4) {
    std::uint32_t x0, y0, x1, y1;
    std::memcpy(&x0, a, 4);
    std::memcpy(&y0, b, 4);
    std::memcpy(&x1, a + n - 4, 4);
    std::memcpy(&y1, b + n - 4, 4);
    return x0 == y0 && x1 == y1;
  }
  if (n >= 2) {
    std::uint16_t x0, y0, x1, y1;
    std::memcpy(&x0, a, 2);
    std::memcpy(&y0, b, 2);
    std::memcpy(&x1, a + n - 2, 2);
    std::memcpy(&y1, b + n - 2, 2);
    return x0 == y0 && x1 == y1;
  }
  return n == 0 || *a == *b;
}

// A name as it appears inside an error text: valid UTF-8, and cut short.
std::string shown(std::string_view name) {
  constexpr std::size_t kLimit = 64;
  if (name.size() <= kLimit) return lossy_utf8(name);
  return lossy_utf8(name.substr(0, kLimit)) + "...";
}

bool starts_with_ignoring_case(std::string_view text, std::string_view upper_word) {
  if (text.size() < upper_word.size()) return false;
  for (std::size_t i = 0; i < upper_word.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper_word[i]) return false;
  }
  return true;
}

// True when `rest` is cut off by the end of input while still a prefix of
// `word` (an upper-case keyword when `ignore_case`).
bool is_cut_prefix(std::string_view rest, std::string_view word, bool ignore_case) {
  if (rest.size() >= word.size()) return false;
  return ignore_case ? starts_with_ignoring_case(rest, word.substr(0, rest.size()))
                     : word.starts_with(rest);
}

}  // namespace

Tokenizer::Tokenizer(std::string_view input, TokenizerOptions options)
    : input_(input), options_(options) {
  if (input_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
  open_.resize(32);
}

Tokenizer::Tokenizer(ByteSource& source, std::size_t window, TokenizerOptions options)
    : options_(options), source_(&source), window_size_(std::max<std::size_t>(window, 1)) {
  window_ = std::make_unique_for_overwrite<char[]>(window_size_);
  input_ = std::string_view(window_.get(), 0);
  open_.resize(32);
  // The byte order mark is told only once three bytes are in, or the input
  // ended before them.
  while (!source_done_ && input_.size() < 3) refill();
  if (input_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
}

std::string Tokenizer::at(std::size_t position) const {
  return " at byte " + std::to_string(origin_ + position);
}

// Whether the event might read differently with more input after the window:
// only a text run cut by the window's end, the end itself, or an error (most
// of which are input that ends too soon) can.
bool Tokenizer::reaches_window_end(const Event& event) const {
  switch (event.kind) {
    case EventKind::Text:
      return event.raw.data() + event.raw.size() == input_.data() + input_.size();
    case EventKind::EndOfInput:
    case EventKind::Error:
      return true;
    default:
      return false;
  }
}

// Keeps the unread tail of the window (the event being read), moves it to the
// front and reads one more piece after it, growing the window when the tail
// fills it. Each event is read again from its start afterwards, so nothing of
// a half-read event needs keeping.
void Tokenizer::refill() {
  keep_open_names();
  const std::size_t keep = input_.size() - pos_;
  char* window = window_.get();
  if (keep == window_size_) {
    // One event longer than the window: double it. The source's own limits
    // bound how far this goes.
    auto grown = std::make_unique_for_overwrite<char[]>(window_size_ * 2);
    std::memcpy(grown.get(), window + pos_, keep);
    window_ = std::move(grown);
    window_size_ *= 2;
    window = window_.get();
  } else if (pos_ > 0 && keep > 0) {
    std::memmove(window, window + pos_, keep);
  }
  origin_ += pos_;
  pos_ = 0;
  const std::size_t got = source_->read(window + keep, window_size_ - keep);
  if (got == 0) source_done_ = true;
  input_ = std::string_view(window, keep + got);
}

// The open elements' names are views of the window until a refill moves it:
// then the ones still in it are copied to names_, after the outer ones
// already there (the names form a stack, so names_ does too).
void Tokenizer::keep_open_names() {
  const auto in_window = [&](std::string_view name) {
    const auto at = reinterpret_cast<std::uintptr_t>(name.data());
    const auto begin = reinterpret_cast<std::uintptr_t>(input_.data());
    return at >= begin && at < begin + input_.size();
  };
  std::size_t first = depth_;
  while (first > 0 && in_window(open_[first - 1])) --first;
  if (first == depth_) return;
  // What follows the last kept name belonged to elements closed since.
  const std::size_t used =
      first == 0 ? 0 : static_cast<std::size_t>(open_[first - 1].data() + open_[first - 1].size() - names_.data());
  std::size_t needed = used;
  for (std::size_t k = first; k < depth_; ++k) needed += open_[k].size();
  if (needed > names_.size()) {
    // A vector, not a string: a short string keeps its bytes inside itself,
    // and a swap would move them away from the views.
    std::vector<char> grown(std::max(needed, names_.size() * 2));
    if (used > 0) std::memcpy(grown.data(), names_.data(), used);
    for (std::size_t k = 0; k < first; ++k) {
      open_[k] = std::string_view(grown.data() + (open_[k].data() - names_.data()), open_[k].size());
    }
    names_.swap(grown);
  }
  char* out = names_.data() + used;
  for (std::size_t k = first; k < depth_; ++k) {
    std::memcpy(out, open_[k].data(), open_[k].size());
    open_[k] = std::string_view(out, open_[k].size());
    out += open_[k].size();
  }
}

const Event& Tokenizer::next() {
  if (source_ == nullptr) return scan();
  for (;;) {
    const std::size_t start = pos_;
    const Event& event = scan();
    if (source_done_ || !reaches_window_end(event)) return event;
    // Read the event again with more input after it: the steps that met the
    // window's end changed nothing but the event and the error.
    done_ = false;
    error_.clear();
    pos_ = start;
    refill();
  }
}

bool Tokenizer::push_open(std::string_view name, std::size_t start) {
  if (depth_ == open_.size()) {
    // Each open element costs a slot here: a file of nothing but start tags
    // (a megabyte of them compresses to a few kilobytes) would otherwise ask
    // for five times its size. No save nests anywhere near this deep.
    if (depth_ >= detail::read_limits::kXmlDepth) {
      return fail("elements nested deeper than " + std::to_string(detail::read_limits::kXmlDepth) + " levels" +
                  at(start));
    }
    open_.resize(std::min(open_.size() * 2, detail::read_limits::kXmlDepth));
  }
  open_[depth_++] = name;
  return true;
}

bool Tokenizer::fail(std::string message) {
  error_ = std::move(message);
  done_ = true;
  event_ = Event{};
  event_.kind = EventKind::Error;
  event_.raw = input_.substr(pos_, 0);
  event_.offset = origin_ + pos_;
  return false;
}

const Event& Tokenizer::emit(EventKind kind, std::size_t start, std::size_t end) {
  event_.kind = kind;
  event_.raw = std::string_view(input_.data() + start, end - start);
  event_.offset = origin_ + start;
  pos_ = end;
  return event_;
}

const Event& Tokenizer::end_of_input() {
  done_ = true;
  pos_ = input_.size();
  event_ = Event{};
  event_.kind = EventKind::EndOfInput;
  event_.raw = input_.substr(input_.size());
  event_.offset = origin_ + input_.size();
  return event_;
}

// Any text run, the long way: white space skipped byte by byte, the end found
// with memchr.
const Event& Tokenizer::read_text(std::size_t start) {
  const char* const base = input_.data();
  const std::size_t size = input_.size();
  std::size_t first = start;
  if (options_.trim_text) {
    first = skip_space(base, first, size);
    if (first == size) return end_of_input();
    if (base[first] == '<') {
      pos_ = first;
      return scan();  // goes straight to the tag
    }
  }
  const std::size_t end = find_tag(base, first, size);
  std::size_t last = end;
  if (options_.trim_text) {
    while (is_space(base[last - 1])) --last;  // stops at base[first], not white space
  }
  event_.name = {};
  event_.attributes = {};
  event_.content = std::string_view(base + first, last - first);
  return emit(EventKind::Text, start, end);
}

// The hot path: short text runs, plain start tags ("<name>", "<name/>") and end
// tags that close the open element are settled here; everything else goes to
// the read_* steps, which start over from the run or the "<". Every call out
// of here is a tail call, which keeps this loop free of register spills.
const Event& Tokenizer::scan() {
  if (done_) return event_;
  const char* const base = input_.data();
  const std::size_t size = input_.size();
  std::size_t i = pos_;
  for (;;) {
    if (i >= size) return end_of_input();

    if (base[i] != '<') {
#if defined(__SSE2__)
      if (i + 16 > size) return read_text(i);
      // Sixteen bytes at a time settle most runs: indentation up to the next
      // tag, or a short value and the "<" after it.
      std::size_t chunk = i;
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + chunk));
      std::size_t first = i;
      if (options_.trim_text) {
        unsigned other = ~space_mask(v) & 0xFFFFu;
        while (other == 0) {
          chunk += 16;
          if (chunk + 16 > size) return read_text(i);
          v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + chunk));
          other = ~space_mask(v) & 0xFFFFu;
        }
        first = chunk + static_cast<std::size_t>(__builtin_ctz(other));
        if (base[first] == '<') {
          i = first;
          continue;
        }
      }
      // Bytes before `first` are white space, so any "<" here comes after it.
      const unsigned lt = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('<'))));
      if (lt == 0) return read_text(i);
      const std::size_t end = chunk + static_cast<std::size_t>(__builtin_ctz(lt));
      std::size_t last = end;
      if (options_.trim_text) {
        while (is_space(base[last - 1])) --last;  // stops at base[first], not white space
      }
      event_.name = {};
      event_.attributes = {};
      event_.content = std::string_view(base + first, last - first);
      return emit(EventKind::Text, i, end);
#else
      return read_text(i);
#endif
    }

    pos_ = i;
    if (i + 1 >= size) return read_start_tag(i);  // reports the cut tag
    const char c = base[i + 1];
    if (c == '/') {
      if (depth_ > 0) {
        // The open element's name and ">" right after "</" need no scan. Open
        // names hold no byte that ends a name, so this accepts exactly what
        // the full scan would.
        const std::string_view open = open_[depth_ - 1];
        const std::size_t after = i + 2 + open.size();
        if (after < size && base[after] == '>' && same_bytes(base + i + 2, open.data(), open.size())) {
          --depth_;
          event_.name = std::string_view(base + i + 2, open.size());
          event_.content = event_.name;
          event_.attributes = {};
          return emit(EventKind::EndTag, i, after + 1);
        }
      }
      return read_end_tag(i);
    }
    if (c == '!') return read_bang(i);
    if (c == '?') return read_question(i);

    const std::size_t name_end = scan_name(base, i + 1, size);
    if (name_end > i + 1 && name_end + 1 < size) {
      const std::string_view name(base + i + 1, name_end - i - 1);
      if (base[name_end] == '>' && depth_ < open_.size()) {
        event_.name = name;
        event_.content = name;
        event_.attributes = std::string_view(base + name_end, 0);
        open_[depth_++] = name;
        return emit(EventKind::StartTag, i, name_end + 1);
      }
      if (base[name_end] == '/' && base[name_end + 1] == '>') {
        event_.name = name;
        event_.content = name;
        event_.attributes = std::string_view(base + name_end, 0);
        return emit(EventKind::EmptyElement, i, name_end + 2);
      }
    }
    return read_start_tag(i);
  }
}

const Event& Tokenizer::read_start_tag(std::size_t start) {
  const char* base = input_.data();
  const std::size_t size = input_.size();
  std::size_t i = scan_name(base, start + 1, size);
  const std::size_t name_end = i;
  const std::string_view name(base + start + 1, name_end - start - 1);
  if (i == size) {
    fail("input ends inside a tag" + at(start));
    return event_;
  }
  if (name.empty()) {
    fail("tag without a name" + at(start));
    return event_;
  }

  const char c = base[i];
  std::size_t gt;
  bool empty;
  if (c == '>') {
    gt = i;
    empty = false;
  } else if (c == '/' && i + 1 < size && base[i + 1] == '>') {
    gt = i + 1;
    empty = true;
  } else if (c == '/' || is_space(c)) {
    // Attributes follow: a ">" inside a quoted value does not end the tag.
    std::size_t j = i;
    for (;;) {
      while (j < size && !kTagStop[static_cast<unsigned char>(base[j])]) ++j;
      if (j == size) {
        fail("input ends inside the tag <" + shown(name) + ">" + at(start));
        return event_;
      }
      if (base[j] == '>') break;
      const void* close = std::memchr(base + j + 1, base[j], size - j - 1);
      if (close == nullptr) {
        fail("unclosed quote in the tag <" + shown(name) + ">" + at(j));
        return event_;
      }
      j = static_cast<std::size_t>(static_cast<const char*>(close) - base) + 1;
    }
    gt = j;
    empty = base[gt - 1] == '/';
  } else {
    fail(std::string("unexpected '") + c + "' after the tag name <" + shown(name) + ">" + at(i));
    return event_;
  }

  const std::size_t content_end = empty ? gt - 1 : gt;
  event_.name = name;
  event_.content = std::string_view(base + start + 1, content_end - start - 1);
  event_.attributes = std::string_view(base + name_end, content_end - name_end);
  if (empty) return emit(EventKind::EmptyElement, start, gt + 1);
  if (!push_open(name, start)) return event_;
  return emit(EventKind::StartTag, start, gt + 1);
}

const Event& Tokenizer::read_end_tag(std::size_t start) {
  const char* base = input_.data();
  const std::size_t size = input_.size();
  std::size_t i = scan_name(base, start + 2, size);
  const std::string_view name(base + start + 2, i - start - 2);
  while (i < size && is_space(base[i])) ++i;
  if (i == size) {
    fail("input ends inside an end tag" + at(start));
    return event_;
  }
  if (base[i] != '>' || name.empty()) {
    fail("malformed end tag" + at(start));
    return event_;
  }
  if (depth_ == 0) {
    fail("end tag </" + shown(name) + "> with no open element" + at(start));
    return event_;
  }
  const std::string_view open = open_[depth_ - 1];
  if (open.size() != name.size() || std::memcmp(open.data(), name.data(), name.size()) != 0) {
    fail("end tag </" + shown(name) + "> does not match the open element <" + shown(open) + ">" +
         at(start));
    return event_;
  }
  --depth_;
  event_.name = name;
  event_.content = name;
  event_.attributes = {};
  return emit(EventKind::EndTag, start, i + 1);
}

const Event& Tokenizer::read_bang(std::size_t start) {
  const char* base = input_.data();
  const std::size_t size = input_.size();
  const std::string_view rest = input_.substr(start);
  event_.name = {};
  event_.attributes = {};

  if (rest.starts_with("<!--")) {
    const std::size_t close = input_.find("-->", start + 4);
    if (close == std::string_view::npos) {
      fail("input ends inside a comment" + at(start));
      return event_;
    }
    event_.content = std::string_view(base + start + 4, close - start - 4);
    return emit(EventKind::Comment, start, close + 3);
  }
  if (rest.starts_with("<![CDATA[")) {
    const std::size_t close = input_.find("]]>", start + 9);
    if (close == std::string_view::npos) {
      fail("input ends inside a CDATA section" + at(start));
      return event_;
    }
    event_.content = std::string_view(base + start + 9, close - start - 9);
    return emit(EventKind::CData, start, close + 3);
  }
  if (starts_with_ignoring_case(rest, "<!DOCTYPE")) {
    std::size_t i = start + 9;
    while (i < size && is_space(base[i])) ++i;
    const std::size_t content_begin = i;
    // An internal subset in brackets may hold ">" of its own, and quoted
    // literals may hold anything.
    std::size_t brackets = 0;
    for (; i < size; ++i) {
      const char c = base[i];
      if (c == '"' || c == '\'') {
        const void* close = std::memchr(base + i + 1, c, size - i - 1);
        if (close == nullptr) {
          fail("unclosed quote in the DOCTYPE" + at(i));
          return event_;
        }
        i = static_cast<std::size_t>(static_cast<const char*>(close) - base);
      } else if (c == '[') {
        ++brackets;
      } else if (c == ']') {
        if (brackets > 0) --brackets;
      } else if (c == '>' && brackets == 0) {
        break;
      }
    }
    if (i == size) {
      fail("input ends inside the DOCTYPE" + at(start));
      return event_;
    }
    event_.content = std::string_view(base + content_begin, i - content_begin);
    return emit(EventKind::DocType, start, i + 1);
  }
  if (is_cut_prefix(rest, "<!--", false) || is_cut_prefix(rest, "<![CDATA[", false) ||
      is_cut_prefix(rest, "<!DOCTYPE", true)) {
    fail("input ends inside markup" + at(start));
    return event_;
  }
  fail("unknown markup after '<!'" + at(start));
  return event_;
}

const Event& Tokenizer::read_question(std::size_t start) {
  const std::size_t close = input_.find("?>", start + 2);
  if (close == std::string_view::npos) {
    fail("input ends inside a processing instruction" + at(start));
    return event_;
  }
  const std::string_view content = input_.substr(start + 2, close - start - 2);
  const bool declaration =
      content.starts_with("xml") && (content.size() == 3 || is_space(content[3]));
  event_.name = {};
  event_.attributes = {};
  event_.content = content;
  return emit(declaration ? EventKind::Declaration : EventKind::ProcessingInstruction, start,
              close + 2);
}

AttributeIterator::AttributeIterator(std::string_view attributes) : input_(attributes) {}

bool AttributeIterator::next(Attribute& attribute) {
  if (!error_.empty()) return false;
  const char* p = input_.data();
  const std::size_t n = input_.size();
  while (pos_ < n && is_space(p[pos_])) ++pos_;
  if (pos_ == n) return false;

  const std::size_t name_begin = pos_;
  while (pos_ < n && !is_space(p[pos_]) && p[pos_] != '=') ++pos_;
  const std::string_view name(p + name_begin, pos_ - name_begin);
  if (name.empty()) {
    // "=" with no name before it: step over the "=" alone.
    return fail("attribute without a name", pos_ + 1);
  }
  while (pos_ < n && is_space(p[pos_])) ++pos_;
  if (pos_ == n || p[pos_] != '=') return fail("attribute " + shown(name) + " has no value", pos_);
  ++pos_;
  while (pos_ < n && is_space(p[pos_])) ++pos_;
  if (pos_ == n || (p[pos_] != '"' && p[pos_] != '\'')) {
    std::size_t value_end = pos_;
    while (value_end < n && !is_space(p[value_end])) ++value_end;
    return fail("the value of attribute " + shown(name) + " is not in quotes", value_end);
  }
  const void* close = std::memchr(p + pos_ + 1, p[pos_], n - pos_ - 1);
  if (close == nullptr) return fail("the value of attribute " + shown(name) + " has no closing quote", n);
  const std::size_t value_end = static_cast<std::size_t>(static_cast<const char*>(close) - p);
  const std::string_view value(p + pos_ + 1, value_end - pos_ - 1);
  pos_ = value_end + 1;

  const std::size_t in_place = seen_count_ < first_seen_.size() ? seen_count_ : first_seen_.size();
  for (std::size_t k = 0; k < in_place; ++k) {
    if (first_seen_[k] == name) return fail("attribute " + shown(name) + " appears twice", pos_);
  }
  if (seen_count_ < first_seen_.size()) {
    first_seen_[seen_count_] = name;
  } else if (!seen_.insert(name).second) {
    return fail("attribute " + shown(name) + " appears twice", pos_);
  }
  ++seen_count_;

  attribute.name = name;
  attribute.value = value;
  return true;
}

void AttributeIterator::skip_malformed() {
  if (error_.empty()) return;
  error_.clear();
  pos_ = resume_;
}

bool AttributeIterator::fail(std::string message, std::size_t resume) {
  error_ = std::move(message);
  // Every way of failing consumes at least one byte, so a reader that skips
  // malformed attributes always reaches the end.
  resume_ = resume < input_.size() ? resume : input_.size();
  return false;
}

}  // namespace stationeers::xml
