#pragma once

// The rewrite of an input too large to hold, made as the input is read: the
// tokenizer reads it in pieces, the rewrite notes where the output differs
// from the input (splices), and the output is the input's bytes with the
// splices put in, given in pieces as well. It is exactly the bytes of
// rewrite_xml_entry over the whole input, never held whole.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "stationeers/edits/edit_target.hpp"
#include "edits/splice.hpp"
#include "stationeers/edits/xml_rewrite_result.hpp"
#include "stationeers/xml/tokenizer.hpp"

namespace stationeers::detail {

// The input, rewritten, read in pieces. The input's bytes are kept from where
// the output stands to where the tokenizer has read: about one window, and
// the content of an element whose text is to be replaced until its end tag
// shows it to be a leaf.
class RewrittenInput final : public ByteSource {
 public:
  // `input` is read through a window of `window` bytes.
  RewrittenInput(ByteSource& input, const EditMap& edits, std::size_t window);
  ~RewrittenInput() override;
  RewrittenInput(const RewrittenInput&) = delete;
  RewrittenInput& operator=(const RewrittenInput&) = delete;

  // Ends (gives 0) at the input's end or at a failure of the rewrite.
  std::size_t read(char* buffer, std::size_t size) override;
  // How many bytes read() has given in all.
  std::uint64_t given() const { return given_; }
  // The failure of the rewrite, as rewrite_xml_entry gives it: a value XML
  // cannot hold is refused before anything is read.
  const std::optional<XmlRewriteError>& failure() const { return failure_; }
  // Once the whole output has been read: what the rewrite tells, its bytes
  // left empty. Nothing before, or after a failure.
  std::optional<XmlRewriteResult> result() const;

 private:
  struct Replay;

  std::unique_ptr<Replay> replay_;
  std::uint64_t position_ = 0;  // input offset of the next byte read
  const Splice* emitting_ = nullptr;
  std::size_t emitted_ = 0;  // bytes of emitting_->text given already
  std::uint64_t given_ = 0;
  std::optional<XmlRewriteError> failure_;
};

}  // namespace stationeers::detail
