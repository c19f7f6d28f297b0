#pragma once

// The one piece of state that outlives a command: the loaded save and what the
// commands derive from it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "stationeers/archive/save_identity.hpp"
#include "stationeers/ores/mineables.hpp"
#include "stationeers/ores/vein_rules.hpp"
#include "stationeers/ores/vein_simulation.hpp"
#include "stationeers/result.hpp"
#include "stationeers/terrain/master_cluster.hpp"
#include "stationeers/terrain/terrain_archive.hpp"
#include "stationeers/world/world_meta.hpp"
#include "stationeers/world/world_summary.hpp"

namespace quillmoor {

// The open save. Caches are filled at first use, only on success; a filled
// cache is used without touching the disk.
struct LoadedWorld {
  std::filesystem::path save_path;  // exactly as the page passed it
  // The file that the save path named when it was loaded (a link resolved),
  // and what that file was: a save checks both, so that it never overwrites a
  // save the game wrote since.
  std::filesystem::path save_file;
  std::optional<stationeers::SaveIdentity> save_identity;
  stationeers::WorldMeta meta;
  std::optional<std::filesystem::path> install_root;
  std::optional<std::filesystem::path> streaming_assets;
  // One more than the record it replaced: a command that locks twice tells by
  // it whether a save was loaded in between, even the same save again.
  std::uint64_t generation = 0;

  // world.xml of the save: filled by cmd_load_world, emptied by a successful
  // cmd_apply_edits, refilled by the commands that need it. Shared, so that a
  // command keeps the summary it was handed without copying it.
  std::shared_ptr<const stationeers::WorldSummary> summary;
  // The ore catalogue of the installation (or the built-in one); kept for the
  // life of the loaded save, also across a successful cmd_apply_edits.
  std::optional<stationeers::MineableTable> mineables;
  // The installation's base terrain of the save's world, opened and preloaded
  // by cmd_get_terrain_snapshot; never emptied while the save stays loaded.
  std::optional<stationeers::MasterClusterStore> master_clusters;
  // The placement rules of the save's world, from the installation; kept like
  // the catalogue, also across a successful cmd_apply_edits.
  std::optional<stationeers::VeinRules> vein_rules;
  // The save's terrain.dat, read by cmd_get_simulated_veins for the veins it
  // records; emptied by a successful cmd_apply_edits.
  std::optional<stationeers::TerrainArchive> save_terrain;
  // The veins the simulation placed over the whole world, emptied by a
  // successful cmd_apply_edits. Each names its vein type by index into the
  // definitions of `vein_rules`, so it is only ever filled from the rules
  // beside it, and every step that drops the rules drops it too.
  std::optional<std::vector<stationeers::PlacedVein>> simulated_veins;
};

// A command's copy of what it needs of the loaded world: taken under the lock,
// used after it, so that no file is read while the lock is held.
struct WorldView {
  std::filesystem::path save_path;
  std::filesystem::path save_file;
  std::optional<stationeers::SaveIdentity> save_identity;
  std::string world_name;
  std::optional<std::filesystem::path> install_root;
  std::optional<std::filesystem::path> streaming_assets;
  std::uint64_t generation = 0;
  // Set only when the view was asked for with the summary.
  std::shared_ptr<const stationeers::WorldSummary> summary;
};

// Why no view could be given: no save is loaded, or its world.xml could not be
// read for the summary. Each command words these in its own text.
struct NoWorldLoaded {};
using WorldViewError = std::variant<NoWorldLoaded, stationeers::LoadWorldError>;

enum class WithSummary { No, Yes };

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

  // The loaded world's paths and, when asked, its summary: the cached one, or
  // else world.xml read with the lock released and then cached, when the same
  // save is still loaded and its cache still empty. A failed read leaves the
  // cache empty.
  stationeers::Result<WorldView, WorldViewError> view(WithSummary with_summary = WithSummary::No);
  // The loaded world's paths, or nothing when no save is loaded or the mutex
  // is poisoned: for the one command that goes on without them then.
  std::optional<WorldView> view_unless_poisoned();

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
