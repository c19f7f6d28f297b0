#pragma once

// The first bytes of an input read ahead, to tell a small input (one that
// ends within them, then held whole) from a large one (then read on in
// pieces), and served again before the rest. Defined here, in the class, so
// that each reader compiles it into its own loop.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#include "detail/memory_hints.hpp"
#include "stationeers/byte_source.hpp"

namespace stationeers::detail {

class ReadAhead final : public ByteSource {
 public:
  // Reads up to `bytes` of `input`.
  ReadAhead(ByteSource& input, std::size_t bytes)
      : input_(input), bytes_(bytes), head_(std::make_unique_for_overwrite<char[]>(bytes)) {
    advise_huge_pages(head_.get(), bytes_);
    while (head_size_ < bytes_) {
      const std::size_t n = input_.read(head_.get() + head_size_, bytes_ - head_size_);
      if (n == 0) break;
      head_size_ += n;
    }
  }

  // Whether the input filled the bytes read ahead: it may go on after them.
  // One that did not has been read whole, and is not read again.
  bool large() const { return head_size_ == bytes_; }
  std::string_view head() const { return {head_.get(), head_size_}; }
  // The bytes of a small input, which is then read out.
  std::unique_ptr<char[]> take_head() {
    head_given_ = head_size_;
    return std::move(head_);
  }

  std::size_t read(char* buffer, std::size_t size) override {
    if (head_given_ < head_size_) {
      const std::size_t n = std::min(size, head_size_ - head_given_);
      std::memcpy(buffer, head_.get() + head_given_, n);
      head_given_ += n;
      // Its memory is free once the reader has it.
      if (head_given_ == head_size_ && large()) head_.reset();
      return n;
    }
    return large() ? input_.read(buffer, size) : 0;
  }

 private:
  ByteSource& input_;
  std::size_t bytes_;
  std::unique_ptr<char[]> head_;
  std::size_t head_size_ = 0;
  std::size_t head_given_ = 0;
};

}  // namespace stationeers::detail
