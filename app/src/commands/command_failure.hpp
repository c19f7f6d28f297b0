#pragma once

// Every failure text that the command layer words itself, in one place. Texts
// of the core's errors pass through unchanged; these wrap them or stand alone.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "commands/command_result.hpp"
#include "state/app_state.hpp"  // WorldViewError

namespace quillmoor {

enum class CommandFailure : std::uint8_t {
  NoWorld,                 // the short form, of the battery overlay and the edit commands
  NoWorldCallLoadWorld,    // the form that says what to do
  WorldUnloadedMidCall,
  NoInstallForWorld,
  NoInstallForSimulation,
  NoInstallFound,
  NoTerrainMap,
  WorldNameNotPlain,       // {} the world name
  TerrainFolderMissing,    // {} the folder
  LoadingMasterCluster,    // {} the base terrain's error
  BuildingHeightmap,       // {} the base terrain's error
  ReadingWorldXml,         // {} the world.xml error
  FailedToReadWorldXml,    // {} the world.xml error
  ReadingTerrainDat,       // {} the terrain.dat error
  LoadingVeinRules,        // {} the world name, {} the rules' error
  TooManyVeins,            // {} the world name, {} the cap
  Json,                    // {} the JSON writer's error
  Validation,              // {} the edit pipeline's error
  Blocked,                 // {} the blocking structures as JSON
};

// The failure's text, each "{}" standing for the next of its details.
std::string_view to_string(CommandFailure failure);

// The text with its details in place.
std::string failure_text(CommandFailure failure, std::initializer_list<std::string_view> details = {});

inline CommandResult command_failure(CommandFailure failure, std::initializer_list<std::string_view> details = {}) {
  return command_failure(failure_text(failure, details));
}

// A view that could not be had: "no world loaded", or world.xml worded by `unread`.
CommandResult view_failure(const WorldViewError& error, CommandFailure unread);

}  // namespace quillmoor
