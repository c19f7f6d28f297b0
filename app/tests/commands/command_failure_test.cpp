#include "commands/command_failure.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quillmoor {
namespace {

TEST(FailureText, DetailsFillThePlaceholdersInOrder) {
  struct Row {
    const char* name;
    CommandFailure failure;
    std::initializer_list<std::string_view> details;
    const char* text;
  };
  const Row rows[] = {
      {"no placeholder", CommandFailure::NoWorld, {}, "no world loaded"},
      {"one detail", CommandFailure::TerrainFolderMissing, {"/w/Terrain"}, "Terrain folder missing: /w/Terrain"},
      {"two details", CommandFailure::LoadingVeinRules, {"Mars", "malformed XML: x"},
       "loading mineables.xml + Mars.xml: malformed XML: x"},
      {"a detail in the middle", CommandFailure::WorldNameNotPlain, {"Mars/"},
       "world name `Mars/` is not a plain folder name"},
      // A detail is placed as it stands, never read as a pattern itself.
      {"braces inside a detail", CommandFailure::TooManyVeins, {"{}", "16000000"},
       "the vein rules of {} place more than 16000000 veins"},
      {"a missing detail is empty", CommandFailure::Json, {}, "JSON error: "},
      {"an extra detail is dropped", CommandFailure::NoTerrainMap, {"extra"},
       "terrain map not loaded — open the terrain map first so the master cluster is available"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(failure_text(row.failure, row.details), row.text);
  }
}

TEST(ViewFailure, NoWorldOrTheWorldXmlTextInTheCallersWords) {
  EXPECT_EQ(view_failure(NoWorldLoaded{}, CommandFailure::ReadingWorldXml).error(), "no world loaded");
  const stationeers::LoadWorldError missing{stationeers::SaveArchiveError{
      stationeers::SaveArchiveError::Kind::EntryMissing, "/s/World.save", "world.xml", {}}};
  const std::string read = stationeers::format_load_world_error(missing);
  EXPECT_EQ(view_failure(missing, CommandFailure::ReadingWorldXml).error(), "reading world.xml: " + read);
  EXPECT_EQ(view_failure(missing, CommandFailure::FailedToReadWorldXml).error(), "failed to read world.xml: " + read);
}

}  // namespace
}  // namespace quillmoor
