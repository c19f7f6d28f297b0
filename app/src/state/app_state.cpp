#include "state/app_state.hpp"

#include <exception>
#include <utility>

#include "state/fatal.hpp"

namespace quillmoor {

WorldGuard AppState::lock() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (poisoned_) fatal_internal_error("the application state's mutex is poisoned");
  return WorldGuard(*this, std::move(lock));
}

std::optional<WorldGuard> AppState::try_lock_unpoisoned() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (poisoned_) return std::nullopt;
  return WorldGuard(*this, std::move(lock));
}

WorldGuard::WorldGuard(AppState& state, std::unique_lock<std::mutex> lock)
    : state_(&state), lock_(std::move(lock)), exceptions_at_entry_(std::uncaught_exceptions()) {}

WorldGuard::WorldGuard(WorldGuard&& other) noexcept
    : state_(other.state_), lock_(std::move(other.lock_)), exceptions_at_entry_(other.exceptions_at_entry_) {}

WorldGuard::~WorldGuard() {
  if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_) state_->poisoned_ = true;
}

}  // namespace quillmoor
