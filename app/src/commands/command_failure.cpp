#include "commands/command_failure.hpp"

#include <variant>

namespace quillmoor {

std::string_view to_string(CommandFailure failure) {
  switch (failure) {
    case CommandFailure::NoWorld:
      return "no world loaded";
    case CommandFailure::NoWorldCallLoadWorld:
      return "no world loaded — call cmd_load_world first";
    case CommandFailure::WorldUnloadedMidCall:
      return "world unloaded mid-call";
    case CommandFailure::NoInstallForWorld:
      return "no Stationeers install discovered for this world";
    case CommandFailure::NoInstallForSimulation:
      return "no Stationeers install discovered — simulation needs mineables.xml";
    case CommandFailure::NoInstallFound:
      return "no Stationeers install found — load a save or install the game";
    case CommandFailure::NoTerrainMap:
      return "terrain map not loaded — open the terrain map first so the master cluster is available";
    case CommandFailure::WorldNameNotPlain:
      return "world name `{}` is not a plain folder name";
    case CommandFailure::TerrainFolderMissing:
      return "Terrain folder missing: {}";
    case CommandFailure::LoadingMasterCluster:
      return "loading master cluster: {}";
    case CommandFailure::BuildingHeightmap:
      return "building heightmap: {}";
    case CommandFailure::ReadingWorldXml:
      return "reading world.xml: {}";
    case CommandFailure::FailedToReadWorldXml:
      return "failed to read world.xml: {}";
    case CommandFailure::ReadingTerrainDat:
      return "reading terrain.dat: {}";
    case CommandFailure::LoadingVeinRules:
      return "loading mineables.xml + {}.xml: {}";
    case CommandFailure::TooManyVeins:
      return "the vein rules of {} place more than {} veins";
    case CommandFailure::Json:
      return "JSON error: {}";
    case CommandFailure::Validation:
      return "VALIDATION:{}";
    case CommandFailure::Blocked:
      return "BLOCKED:{}";
  }
  return {};
}

std::string failure_text(CommandFailure failure, std::initializer_list<std::string_view> details) {
  // The details are placed, never scanned: a "{}" inside one stays as it is.
  const std::string_view pattern = to_string(failure);
  std::string text;
  const std::string_view* next = details.begin();
  std::size_t from = 0;
  for (std::size_t at = pattern.find("{}"); at != std::string_view::npos; at = pattern.find("{}", from)) {
    text.append(pattern, from, at - from);
    if (next != details.end()) text.append(*next++);
    from = at + 2;
  }
  text.append(pattern, from);
  return text;
}

CommandResult view_failure(const WorldViewError& error, CommandFailure unread) {
  if (const auto* read = std::get_if<stationeers::LoadWorldError>(&error)) {
    return command_failure(unread, {stationeers::format_load_world_error(*read)});
  }
  return command_failure(CommandFailure::NoWorld);
}

}  // namespace quillmoor
