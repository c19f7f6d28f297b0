#pragma once

// One gzip member inflated into memory, bounded by a limit and, optionally,
// by the base terrain's memory budget.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "stationeers/result.hpp"
#include "stationeers/terrain/memory_budget.hpp"

namespace stationeers::detail {

struct GunzipError {
  // Damaged: the member is cut short or corrupt, or the decoder would not
  // start. AboveLimit: it inflates past the caller's limit. OverBudget: its
  // output would take the budget past what is left.
  enum class Kind { Damaged, AboveLimit, OverBudget };
  Kind kind;
  std::string message;     // Damaged: the decoder's text
  std::uint64_t bytes = 0;  // AboveLimit: the limit; OverBudget: the budget's total
};

std::string to_string(const GunzipError& error);

// Inflates one gzip member (bytes after it are ignored) into at most `limit`
// bytes. With a budget, the output's size is taken from it before each growth
// and stays taken on success (the caller gives back the output's size when it
// lets it go); too little left fails with OverBudget, giving back what was
// taken.
Result<std::string, GunzipError> gunzip_member(std::string_view compressed, std::size_t limit,
                                               MemoryBudget* budget = nullptr);

}  // namespace stationeers::detail
