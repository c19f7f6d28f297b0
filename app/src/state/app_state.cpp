/*
 * Keeps the loaded save behind one mutex and gives commands copies of what they need from it. A
 * WorldGuard holds the mutex for as long as it lives, and the view functions copy paths under one.
 * A summary that is not cached is read from disk with the lock released, then the lock is taken
 * again and the generation tells whether the record is still the one the paths came from.
 */
#include "state/app_state.hpp"

#include <exception>
#include <utility>

#include "state/fatal.hpp"

namespace quillmoor {

namespace {

WorldView paths_of(const LoadedWorld& loaded) {
  return WorldView{loaded.save_path,       loaded.save_file,        loaded.save_identity, loaded.meta.world_name,
                   loaded.install_root,    loaded.streaming_assets, loaded.generation,    nullptr};
}

}  // namespace

WorldGuard AppState::lock() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (poisoned_) fatal_internal_error("the application state's mutex is poisoned");
  return WorldGuard(*this, std::move(lock));
}

stationeers::Result<WorldView, WorldViewError> AppState::view(WithSummary with_summary) {
  WorldView view;
  {
    auto world = lock();
    if (!world.world()) return stationeers::unexpected(WorldViewError(NoWorldLoaded{}));
    const LoadedWorld& loaded = *world.world();
    view = paths_of(loaded);
    if (with_summary == WithSummary::No) return view;
    view.summary = loaded.summary;
  }
  if (view.summary) return view;

  auto read = stationeers::load_world_summary(view.save_path);
  if (!read) return stationeers::unexpected(WorldViewError(std::move(read).error()));
  view.summary = std::make_shared<const stationeers::WorldSummary>(std::move(read).value());

  // The guard above ended with its block; taking this one while that was alive would deadlock, as
  // std::mutex is not recursive.
  auto world = lock();
  if (!world.world()) return stationeers::unexpected(WorldViewError(NoWorldLoaded{}));
  LoadedWorld& loaded = *world.world();
  // A summary read before a reload (after an edit, say) must not fill the new record's cache.
  if (loaded.generation == view.generation) {
    // Another command may have filled the cache during the read: the first summary stays and this
    // caller takes it too.
    if (!loaded.summary) loaded.summary = view.summary;
    view.summary = loaded.summary;
  }
  return view;
}

std::optional<WorldView> AppState::view_unless_poisoned() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (poisoned_) return std::nullopt;
  // Built by hand, because lock() would end the process on a poisoned mutex.
  WorldGuard world(*this, std::move(lock));
  if (!world.world()) return std::nullopt;
  return paths_of(*world.world());
}

WorldGuard::WorldGuard(AppState& state, std::unique_lock<std::mutex> lock)
    : state_(&state), lock_(std::move(lock)), exceptions_at_entry_(std::uncaught_exceptions()) {}

WorldGuard::WorldGuard(WorldGuard&& other) noexcept
    : state_(other.state_), lock_(std::move(other.lock_)), exceptions_at_entry_(other.exceptions_at_entry_) {}

WorldGuard::~WorldGuard() {
  // A moved-from guard owns no lock and cannot poison. Comparing counts keeps a guard made during
  // an unwinding already under way from poisoning when it ends normally. The mark is set before
  // lock_ is destroyed, so still under the mutex.
  if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_) state_->poisoned_ = true;
}

}  // namespace quillmoor
