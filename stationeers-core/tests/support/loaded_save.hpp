#pragma once

// A save as the game leaves it, loaded as the program loads it, and the
// words of a write's answer: shared by the tests of writes that meet other
// writers and of the instants inside one write.

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stationeers/archive/save_archive.hpp"
#include "stationeers/archive/save_identity.hpp"
#include "stationeers/archive/save_writer.hpp"
#include "stationeers/paths.hpp"
#include "support/save_zip.hpp"
#include "support/temp_dir.hpp"
#include "support/write_leftovers.hpp"

namespace stationeers::testing {

inline SaveWriterHooks fixed_clock() {
  SaveWriterHooks hooks;
  hooks.now = [] {
    using namespace std::chrono;
    return sys_days{year{2026} / March / 14} + hours{9} + minutes{5};
  };
  return hooks;
}
inline const std::string kStamp = "20260314T0905Z";

inline std::string meta_of(const std::string& who) { return "<WorldMetaData><By>" + who + "</By></WorldMetaData>"; }

struct LoadedFixture {
  TempDir dir;
  std::filesystem::path save;
  std::string name;
  std::string world = std::string(200000, 'w');
  std::string old_bytes;

  explicit LoadedFixture(std::string file_name = "World.save") : name(std::move(file_name)) {
    save = write_save_zip(dir.path() / name, {{"world.xml", world}, {"world_meta.xml", meta_of("game")}});
    old_bytes = read_file(save);
  }
  SaveOnDisk loaded() const {
    auto archive = SaveArchive::open(save);
    EXPECT_TRUE(archive.has_value());
    return loaded_save(*archive);
  }
  std::filesystem::path backup(int attempt = 1) const { return backup_save_path(save, kStamp, attempt); }
  // The temporary and swap files beside the save.
  std::set<std::string> temporaries() const { return temporaries_in(dir.path(), name); }
};

inline std::string text_of(const Result<SaveWritten, SaveArchiveError>& result) {
  return result ? "ok" : to_string(result.error());
}

inline std::vector<EntryReplacement> edit_by(const std::string& who) { return {{"world_meta.xml", meta_of(who)}}; }

inline std::string changed_text(const std::filesystem::path& save) {
  return display_path(save) + " changed on disk since it was loaded (the game may have saved it): load it again";
}

// A save of the game's own, other than the loaded one.
inline std::string games_save(const std::string& when = "game, later") {
  return make_save_zip({{"world.xml", "<game's own/>"}, {"world_meta.xml", meta_of(when)}});
}

}  // namespace stationeers::testing
