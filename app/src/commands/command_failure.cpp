/*
 * Gives each failure type the text that reaches the page. The struct's type selects the overload:
 * types without fields return a fixed sentence, the others have their borrowed details spliced in
 * by `join`. The `command_failure` template in the header calls these and wraps the result as a
 * failed `CommandResult`. The returned string owns its characters, so the details need to live
 * only until the call returns.
 */
#include "commands/command_failure.hpp"

#include <initializer_list>

namespace quillmoor::failure {

namespace {

// A text and its details side by side; each detail is placed as it stands.
std::string join(std::initializer_list<std::string_view> pieces) {
  // The pieces are views that are copied here, so a temporary string among them is fine as long as
  // it lasts for the whole call.
  std::string text;
  for (std::string_view piece : pieces) text.append(piece);
  return text;
}

}  // namespace

std::string to_string(NoWorld) { return "no world loaded"; }
std::string to_string(NoWorldCallLoadWorld) { return "no world loaded — call cmd_load_world first"; }
std::string to_string(WorldUnloadedMidCall) { return "world unloaded mid-call"; }
std::string to_string(NoInstallForWorld) { return "no Stationeers install discovered for this world"; }
std::string to_string(NoInstallForSimulation) {
  return "no Stationeers install discovered — simulation needs mineables.xml";
}
std::string to_string(NoInstallFound) { return "no Stationeers install found — load a save or install the game"; }
std::string to_string(NoTerrainMap) {
  return "terrain map not loaded — open the terrain map first so the master cluster is available";
}
std::string to_string(const WorldNameNotPlain& failure) {
  return join({"world name `", failure.world_name.view, "` is not a plain folder name"});
}
std::string to_string(const TerrainFolderMissing& failure) {
  return join({"Terrain folder missing: ", failure.folder.view});
}
std::string to_string(const LoadingMasterCluster& failure) {
  return join({"loading master cluster: ", failure.error.view});
}
std::string to_string(const BuildingHeightmap& failure) { return join({"building heightmap: ", failure.error.view}); }
std::string to_string(const ReadingWorldXml& failure) { return join({"reading world.xml: ", failure.error.view}); }
// Differs from `ReadingWorldXml` only in its wording; the caller of `view_failure` picks one of
// the two as the template argument.
std::string to_string(const FailedToReadWorldXml& failure) {
  return join({"failed to read world.xml: ", failure.error.view});
}
std::string to_string(const ReadingTerrainDat& failure) { return join({"reading terrain.dat: ", failure.error.view}); }
// Both details have the same type, so swapping them would still compile. World name "Moon" with
// error "x" gives "loading mineables.xml + Moon.xml: x".
std::string to_string(const LoadingVeinRules& failure) {
  return join({"loading mineables.xml + ", failure.world_name.view, ".xml: ", failure.error.view});
}
std::string to_string(const TooManyVeins& failure) {
  return join(
      {"the vein rules of ", failure.world_name.view, " place more than ", std::to_string(failure.cap.value), " veins"});
}
std::string to_string(const Json& failure) { return join({"JSON error: ", failure.error.view}); }
// This prefix and "BLOCKED:" are joined to their detail without a space, unlike the sentences
// above.
std::string to_string(const Validation& failure) { return join({"VALIDATION:", failure.error.view}); }
// The detail is already JSON and follows the colon directly, as in BLOCKED:{"count":...}, so
// nothing may be put between or after them.
std::string to_string(const Blocked& failure) { return join({"BLOCKED:", failure.structures.view}); }
std::string to_string(SimulatedVeinsReleased) { return "The simulated veins are no longer held; open the map again"; }
std::string to_string(const NotAllowed& failure) {
  return join({"Command ", failure.operation.view, " not allowed by ACL"});
}
std::string to_string(const NotFound& failure) { return join({"Command ", failure.operation.view, " not found"}); }

}  // namespace quillmoor::failure
