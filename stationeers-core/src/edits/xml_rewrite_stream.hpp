#pragma once

// The rewrite of an input too large to hold, in two passes over it. The first
// (plan_xml_rewrite) reads it through the tokenizer and finds everything the
// answer needs before a byte is written: the failures, the counts, the
// unmatched targets and the size of the result. It keeps the rewrite as
// splices, the few places where the output differs from the input. The second
// (RewrittenInput) reads the input again as it is inflated and puts the
// splices in, so the output is never held whole; when the splices were too
// many to keep, it finds them again as it reads, through the tokenizer once
// more. Both give exactly the bytes of rewrite_xml_entry over the whole input.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "stationeers/edits/edit_target.hpp"
#include "stationeers/edits/xml_rewrite.hpp"
#include "stationeers/result.hpp"
#include "stationeers/xml/tokenizer.hpp"

namespace stationeers::detail {

// The input bytes [begin, end) give way to `text` in the output.
struct Splice {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::string text;
};

struct XmlRewritePlan {
  XmlRewriteResult result;  // its bytes are left empty
  std::uint64_t size = 0;   // of the rewritten input
  // The splices in input order, when they fit the budget given; otherwise
  // none are kept and the second pass finds them again.
  bool splices_kept = false;
  std::vector<Splice> splices;
};

// The first pass: the rewrite of `input` (read through a window of `window`
// bytes) without its output. Splices are kept while they take at most
// `max_splice_bytes`. Its failures are those of rewrite_xml_entry.
Result<XmlRewritePlan, XmlRewriteError> plan_xml_rewrite(xml::InputSource& input, const EditMap& edits,
                                                         std::size_t window, std::uint64_t max_splice_bytes);

// The second pass: the input again, rewritten, read in pieces. The input must
// be the one the plan read.
class RewrittenInput final : public xml::InputSource {
 public:
  // With the plan's splices, which must outlive the reader.
  RewrittenInput(xml::InputSource& input, std::span<const Splice> splices);
  // Without them: the rewrite runs once more beside the read and gives its
  // splices as it meets them. The input's bytes are kept from where the output
  // stands to where the tokenizer has read: about one window, and the content
  // of an element whose text is to be replaced until its end tag shows it to
  // be a leaf.
  RewrittenInput(xml::InputSource& input, const EditMap& edits, std::size_t window);
  ~RewrittenInput() override;
  RewrittenInput(const RewrittenInput&) = delete;
  RewrittenInput& operator=(const RewrittenInput&) = delete;

  std::size_t read(char* buffer, std::size_t size) override;
  // Set when the rewrite failed on the second read, which an input that reads
  // as the plan's did never makes it do.
  const std::optional<std::string>& failure() const { return failure_; }

 private:
  struct Replay;

  xml::InputSource& input_;
  std::span<const Splice> planned_;
  std::size_t next_planned_ = 0;
  std::unique_ptr<Replay> replay_;
  std::uint64_t position_ = 0;  // input offset of the next byte read
  const Splice* emitting_ = nullptr;
  std::size_t emitted_ = 0;  // bytes of emitting_->text given already
  std::optional<std::string> failure_;
};

}  // namespace stationeers::detail
