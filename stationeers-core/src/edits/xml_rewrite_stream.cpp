#include "edits/xml_rewrite_stream.hpp"

#include <algorithm>
#include <cstring>  // memcpy
#include <utility>
#include <vector>

#include "edits/xml_rewriter.hpp"

namespace stationeers::detail {

// The rewrite beside the read. The tokenizer reads the input through this,
// which keeps every byte it passes on until the output has passed it: the
// splices say where the output differs, the kept bytes are the rest.
struct RewrittenInput::Replay final : ByteSource {
  Replay(ByteSource& input, const EditMap& edits, std::size_t window)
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

  ByteSource& input;
  std::vector<char> kept;
  std::uint64_t kept_from = 0;  // input offset of kept[0]
  xml::Tokenizer tokenizer;
  Rewriter rewriter;
};

RewrittenInput::RewrittenInput(ByteSource& input, const EditMap& edits, std::size_t window) {
  // Refused before anything is read, as the whole rewrite refuses it.
  if (auto refused = refused_value(edits)) {
    failure_ = std::move(refused);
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
      if (rewriter.failed()) failure_ = XmlRewriteError{std::move(rewriter.error())};
      break;
    }
  }
  given_ += out;
  return out;
}

std::optional<XmlRewriteResult> RewrittenInput::result() const {
  if (failure_ || !replay_->rewriter.done() || emitting_ != nullptr || replay_->rewriter.final_splices() > 0) {
    return std::nullopt;
  }
  return replay_->rewriter.result();
}

}  // namespace stationeers::detail
