#pragma once

// The one interface of an input read piece by piece: the streamed tokenizer,
// the streamed Deflate and a save's entries all take their bytes through it.

#include <cstddef>

namespace stationeers {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Writes at most `size` (at least 1) next bytes of the input to `buffer` and
  // returns how many; 0 only at the end of the input. A source that fails ends
  // its input there and keeps the failure for its owner to report.
  virtual std::size_t read(char* buffer, std::size_t size) = 0;
};

}  // namespace stationeers
