#pragma once

// A rewrite as changes of its input: what the rewriter records and what the
// streamed rewrite puts into the bytes it gives.

#include <cstdint>
#include <string>

namespace stationeers::detail {

// The input bytes [begin, end) give way to `text` in the output.
struct Splice {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::string text;
};

}  // namespace stationeers::detail
