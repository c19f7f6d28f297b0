/*
 * Rewrites an entry held whole in memory: the rewriter runs over all events first and only records
 * splices, then the output is put together in one pass from the input and those splices.
 */
#include "stationeers/edits/xml_rewrite.hpp"

#include <cstddef>
#include <utility>

#include "detail/memory_hints.hpp"
#include "edits/xml_rewriter.hpp"
#include "stationeers/xml/tokenizer.hpp"

namespace stationeers {

Result<XmlRewriteResult, XmlRewriteError> rewrite_xml_entry(std::string_view bytes, const EditMap& edits) {
  // Without edits the input is not even tokenized, so malformed XML or a byte-order mark comes
  // back unchanged.
  if (edits.empty()) return XmlRewriteResult{std::string(bytes), 0, 0, false, {}};
  // Refuse before reading anything: a value that XML cannot hold must not reach the file.
  if (auto refused = detail::refused_value(edits)) return unexpected(std::move(*refused));
  xml::Tokenizer tokenizer(bytes, xml::TokenizerOptions{.trim_text = false});
  detail::Rewriter rewriter(tokenizer, edits);
  while (rewriter.step()) {
  }
  if (rewriter.failed()) return unexpected(XmlRewriteError{std::move(rewriter.error())});
  XmlRewriteResult result = rewriter.result();
  result.bytes.reserve(static_cast<std::size_t>(rewriter.output_size()));
  detail::advise_huge_pages(result.bytes.data(), result.bytes.capacity());
  std::size_t copied_to = 0;
  for (const detail::Splice& splice : rewriter.splices()) {
    // A splice of [10, 13) with text "7" copies bytes 0 to 9, adds "7" and resumes at 13.
    result.bytes.append(bytes.substr(copied_to, static_cast<std::size_t>(splice.begin) - copied_to));
    result.bytes.append(splice.text);
    copied_to = static_cast<std::size_t>(splice.end);
  }
  result.bytes.append(bytes.substr(copied_to));
  return result;
}

}  // namespace stationeers
