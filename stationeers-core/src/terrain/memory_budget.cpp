/*
 * Words the message for a refused memory charge, naming the budget's total.
 */
#include "stationeers/terrain/memory_budget.hpp"

namespace stationeers::detail {

std::string over_budget_text(std::uint64_t total) {
  return "the base terrain would take more than " + std::to_string(total) + " bytes of memory";
}

}  // namespace stationeers::detail
