#pragma once

// Every failure text that the command layer and the shell word themselves, in
// one place. Texts of the core's errors pass through unchanged; these wrap
// them or stand alone. Each failure is a struct whose fields are its details,
// so a detail left out or added does not compile. The fields borrow: a
// failure is worded where it is made.

#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "commands/command_result.hpp"
#include "state/app_state.hpp"  // WorldViewError

namespace quillmoor::failure {

// A detail that must be given: neither has an empty value, so a failure made
// with a detail too few, as with one too many, does not compile.
struct Text {
  template <std::convertible_to<std::string_view> T>
  Text(const T& text) : view(text) {}  // NOLINT(google-explicit-constructor): details are written in place
  std::string_view view;
};
struct Count {
  Count(std::size_t count) : value(count) {}  // NOLINT(google-explicit-constructor)
  std::size_t value;
};

// The short form, of the battery overlay and the edit commands.
struct NoWorld {};
// The form that says what to do.
struct NoWorldCallLoadWorld {};
struct WorldUnloadedMidCall {};
struct NoInstallForWorld {};
struct NoInstallForSimulation {};
struct NoInstallFound {};
struct NoTerrainMap {};
struct WorldNameNotPlain {
  Text world_name;
};
struct TerrainFolderMissing {
  Text folder;
};
struct LoadingMasterCluster {
  Text error;
};
struct BuildingHeightmap {
  Text error;
};
struct ReadingWorldXml {
  Text error;
};
struct FailedToReadWorldXml {
  Text error;
};
struct ReadingTerrainDat {
  Text error;
};
struct LoadingVeinRules {
  Text world_name;
  Text error;
};
struct TooManyVeins {
  Text world_name;
  Count cap;
};
struct Json {
  Text error;
};
struct Validation {
  Text error;
};
// The structures that block an edit, as JSON.
struct Blocked {
  Text structures;
};
// A later part of an answer in columns that is no longer held.
struct SimulatedVeinsReleased {};
// An operation the calling window may not use.
struct NotAllowed {
  Text operation;
};
// An allowed call that nothing answers.
struct NotFound {
  Text operation;
};

std::string to_string(NoWorld);
std::string to_string(NoWorldCallLoadWorld);
std::string to_string(WorldUnloadedMidCall);
std::string to_string(NoInstallForWorld);
std::string to_string(NoInstallForSimulation);
std::string to_string(NoInstallFound);
std::string to_string(NoTerrainMap);
std::string to_string(const WorldNameNotPlain& failure);
std::string to_string(const TerrainFolderMissing& failure);
std::string to_string(const LoadingMasterCluster& failure);
std::string to_string(const BuildingHeightmap& failure);
std::string to_string(const ReadingWorldXml& failure);
std::string to_string(const FailedToReadWorldXml& failure);
std::string to_string(const ReadingTerrainDat& failure);
std::string to_string(const LoadingVeinRules& failure);
std::string to_string(const TooManyVeins& failure);
std::string to_string(const Json& failure);
std::string to_string(const Validation& failure);
std::string to_string(const Blocked& failure);
std::string to_string(SimulatedVeinsReleased);
std::string to_string(const NotAllowed& failure);
std::string to_string(const NotFound& failure);

// One of the failures above.
template <typename F>
concept Worded = requires(const F& failure) {
  { failure::to_string(failure) } -> std::same_as<std::string>;
};

}  // namespace quillmoor::failure

namespace quillmoor {

template <failure::Worded F>
CommandResult command_failure(const F& failure) {
  return command_failure(failure::to_string(failure));
}

// A view that could not be had: "no world loaded", or world.xml worded by
// `Unread` (a failure whose one detail is the world.xml error).
template <failure::Worded Unread>
CommandResult view_failure(const WorldViewError& error) {
  if (const auto* read = std::get_if<stationeers::LoadWorldError>(&error)) {
    return command_failure(Unread{stationeers::to_string(*read)});
  }
  return command_failure(failure::NoWorld{});
}

}  // namespace quillmoor
