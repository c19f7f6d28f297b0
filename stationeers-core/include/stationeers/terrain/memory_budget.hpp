#pragma once

// The one budget of memory that the base terrain's clusters take between them,
// across every worker that loads one.

#include <atomic>
#include <cstdint>
#include <string>

namespace stationeers::detail {

// Bytes of memory that loads may take between them: each load takes what it
// is about to hold and gives back what it lets go, and a load that finds too
// little left fails instead of exhausting the machine's memory.
class MemoryBudget {
 public:
  explicit MemoryBudget(std::uint64_t bytes) : total_(bytes), left_(bytes) {}

  std::uint64_t total() const { return total_; }
  // Takes `bytes` when that much is left; false, taking nothing, otherwise.
  bool take(std::uint64_t bytes) {
    std::uint64_t left = left_.load(std::memory_order_relaxed);
    do {
      if (left < bytes) return false;
    } while (!left_.compare_exchange_weak(left, left - bytes, std::memory_order_relaxed));
    return true;
  }
  void give(std::uint64_t bytes) { left_.fetch_add(bytes, std::memory_order_relaxed); }

 private:
  std::uint64_t total_;
  std::atomic<std::uint64_t> left_;
};

// The text of a load refused by a budget of `total` bytes.
std::string over_budget_text(std::uint64_t total);

}  // namespace stationeers::detail
