#pragma once

// An input in memory handed to a streamed reader at most `piece` bytes at a
// time, so that tests can put a boundary anywhere.

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "stationeers/xml/tokenizer.hpp"

namespace stationeers::testing {

// `Source` is the reader's interface of a piecewise input: a virtual
// read(char*, std::size_t) that gives 0 only at the end.
template <class Source>
class BasicPieceSource final : public Source {
 public:
  BasicPieceSource(std::string_view input, std::size_t piece) : input_(input), piece_(piece) {}
  std::size_t read(char* buffer, std::size_t size) override {
    const std::size_t n = std::min({size, piece_, input_.size() - pos_});
    std::copy_n(input_.data() + pos_, n, buffer);
    pos_ += n;
    return n;
  }

 private:
  std::string_view input_;
  std::size_t piece_;
  std::size_t pos_ = 0;
};

using PieceSource = BasicPieceSource<ByteSource>;

}  // namespace stationeers::testing
