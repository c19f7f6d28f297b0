#pragma once

// The one piece of state that outlives a command: the loaded save and what the
// commands derive from it.

#include <filesystem>
#include <mutex>
#include <optional>

#include "stationeers/ores/mineables.hpp"
#include "stationeers/world/world_meta.hpp"
#include "stationeers/world/world_summary.hpp"

namespace quillmoor {

// The open save. Caches are filled at first use under the lock, only on
// success; a filled cache is used without touching the disk.
struct LoadedWorld {
  std::filesystem::path save_path;  // exactly as the page passed it
  stationeers::WorldMeta meta;
  std::optional<std::filesystem::path> install_root;
  std::optional<std::filesystem::path> streaming_assets;

  // world.xml of the save: filled by cmd_load_world, emptied by a successful
  // cmd_apply_edits, refilled by the commands that need it.
  std::optional<stationeers::WorldSummary> summary;
  // The ore catalogue of the installation (or the built-in one); kept for the
  // life of the loaded save, also across a successful cmd_apply_edits.
  std::optional<stationeers::MineableTable> mineables;
};

class WorldGuard;

// `world` behind a mutex that carries a poisoned mark: a holder that leaves by
// an exception poisons it, and every later locker treats that as fatal.
class AppState {
 public:
  AppState() = default;
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // Locks `world`; a poisoned mutex ends the process.
  WorldGuard lock();
  // Locks `world`, or gives std::nullopt when it is poisoned (for the one
  // command that goes on without the loaded save's folders).
  std::optional<WorldGuard> try_lock_unpoisoned();

 private:
  friend class WorldGuard;
  std::mutex mutex_;
  bool poisoned_ = false;
  std::optional<LoadedWorld> world_;
};

class WorldGuard {
 public:
  WorldGuard(WorldGuard&& other) noexcept;
  WorldGuard& operator=(WorldGuard&&) = delete;
  ~WorldGuard();

  std::optional<LoadedWorld>& world() { return state_->world_; }
  std::optional<LoadedWorld>* operator->() { return &state_->world_; }
  std::optional<LoadedWorld>& operator*() { return state_->world_; }

 private:
  friend class AppState;
  WorldGuard(AppState& state, std::unique_lock<std::mutex> lock);

  AppState* state_;
  std::unique_lock<std::mutex> lock_;
  int exceptions_at_entry_;
};

}  // namespace quillmoor
