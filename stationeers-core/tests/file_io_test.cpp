#include "stationeers/file_io.hpp"

#include <fcntl.h>     // open
#include <sys/stat.h>  // mkfifo
#include <unistd.h>    // ftruncate, close

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "detail/file_descriptor.hpp"
#include "stationeers/archive/save_archive.hpp"
#include "stationeers/install/recipes.hpp"
#include "stationeers/ores/mineables.hpp"
#include "stationeers/paths.hpp"
#include "stationeers/terrain/master_cluster.hpp"
#include "support/install_tree.hpp"
#include "support/temp_dir.hpp"

namespace stationeers {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr std::uint64_t kSparseSize = std::uint64_t{64} << 30;

void make_fifo(const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path; }

// A file claiming 64 GiB that holds no data: read whole at its stated size,
// it would take that much memory.
void make_sparse(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << path;
  EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(kSparseSize)), 0);
  ::close(fd);
}

void make_link_to(const fs::path& target, const fs::path& path) { fs::create_symlink(target, path); }

// What an attacker can put where a reader expects a file, and what the
// reader must say of it: each ends at once, and the thing is left as it was.
struct Hostile {
  const char* name;
  std::function<void(const fs::path&)> place;
  std::string message;  // the FileReadError text, "{limit}" for the reader's limit
  std::function<void(const fs::path&)> still_there;
};

const Hostile kHostiles[] = {
    {"Fifo", make_fifo, "not a regular file",
     [](const fs::path& p) { EXPECT_TRUE(fs::is_fifo(fs::symlink_status(p))); }},
    {"SparseFile", make_sparse, "larger than {limit} bytes, the most read for this file",
     [](const fs::path& p) { EXPECT_EQ(fs::file_size(p), kSparseSize); }},
    {"LinkToDevZero", [](const fs::path& p) { make_link_to("/dev/zero", p); }, "not a regular file",
     [](const fs::path& p) { EXPECT_EQ(fs::read_symlink(p), "/dev/zero"); }},
    {"LinkToPagemap", [](const fs::path& p) { make_link_to("/proc/self/pagemap", p); }, "grew while it was read",
     [](const fs::path& p) { EXPECT_EQ(fs::read_symlink(p), "/proc/self/pagemap"); }},
};

std::string with_limit(std::string text, std::uint64_t limit) {
  const std::string placeholder = "{limit}";
  if (auto at = text.find(placeholder); at != std::string::npos) text.replace(at, placeholder.size(), std::to_string(limit));
  return text;
}

// ---------------------------------------------------------------------------
// The bounded read itself.

TEST(ReadWholeFile, RefusesEveryHostileFileWithItsText) {
  constexpr std::uint64_t limit = 1 << 20;
  for (const Hostile& hostile : kHostiles) {
    SCOPED_TRACE(hostile.name);
    TempDir dir;
    const fs::path path = dir.path() / "file.xml";
    hostile.place(path);
    auto read = read_whole_file(path, limit);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(to_string(read.error()), with_limit(hostile.message, limit));
    hostile.still_there(path);
  }
}

TEST(ReadWholeFile, ReadsUpToTheLimitAndNoFurther) {
  TempDir dir;
  const std::string bytes(4096, 'm');
  const fs::path path = dir.write_file("mineables.xml", bytes);
  struct Row {
    const char* name;
    std::uint64_t limit;
    const char* error;  // null: the bytes are read
  } rows[] = {
      {"at the limit", bytes.size(), nullptr},
      {"well under it", bytes.size() * 10, nullptr},
      {"one byte over", bytes.size() - 1, "larger than 4095 bytes, the most read for this file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto read = read_whole_file(path, row.limit);
    if (row.error == nullptr) {
      ASSERT_TRUE(read.has_value()) << to_string(read.error());
      EXPECT_EQ(*read, bytes);
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(to_string(read.error()), row.error);
    }
  }
  auto empty = read_whole_file(dir.write_file("empty.xml", ""), 16);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, "");
}

TEST(ReadWholeFile, KeepsTheSystemsErrorsForFoldersMissingFilesAndNulBytes) {
  TempDir dir;
  const fs::path real = dir.write_file("real.xml", "<x/>");
  struct Row {
    const char* name;
    fs::path path;
    std::errc code;
  } rows[] = {
      {"folder", dir.path(), std::errc::is_a_directory},
      {"missing", dir.path() / "absent.xml", std::errc::no_such_file_or_directory},
      {"nul byte", fs::path(real.string() + std::string("\0.x", 3)), std::errc::invalid_argument},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto read = read_whole_file(row.path, 1 << 20);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind, FileReadError::Kind::System);
    EXPECT_EQ(read.error().code, std::make_error_code(row.code));
  }
}

// ---------------------------------------------------------------------------
// The readers of installation files and saves, each meeting each hostile file.

struct ReaderCase {
  const char* name;
  // Places the hostile thing through `place` where the reader looks, runs the
  // reader and returns its error text (empty when it answered without one).
  std::function<std::string(const fs::path& root, const std::function<void(const fs::path&)>& place)> run;
  // The text for a hostile file's FileReadError text and the file's path.
  std::function<std::string(const std::string& message, const fs::path& root)> expected;
  std::function<fs::path(const fs::path& root)> where;
};

fs::path streaming_assets(const fs::path& root) { return root / "rocketstation_Data" / "StreamingAssets"; }

const ReaderCase kReaders[] = {
    {"Mineables",
     [](const fs::path& root, const auto& place) {
       const fs::path assets = testing::make_install(root);
       fs::create_directories(assets / "Data");
       place(assets / "Data" / "mineables.xml");
       auto table = load_mineables(assets);
       return table ? std::string() : to_string(table.error());
     },
     [](const std::string& message, const fs::path& root) {
       return "could not read mineables.xml at " + display_path(streaming_assets(root) / "Data" / "mineables.xml") +
              ": " + with_limit(message, detail::read_limits::kMineablesXml);
     },
     [](const fs::path& root) { return streaming_assets(root) / "Data" / "mineables.xml"; }},
    {"Cluster",
     [](const fs::path& root, const auto& place) {
       const fs::path terrain = testing::make_terrain_folder(testing::make_install(root), "Mars");
       place(terrain / "Terrain0.dat");
       // Through a store, whose budget must not hide the file's own limit.
       const MasterClusterStore store = open_master_cluster_store(terrain, 4096);
       auto cluster = master_cluster_get(store, 0);
       return cluster ? std::string() : to_string(cluster.error());
     },
     [](const std::string& message, const fs::path& root) {
       const fs::path file = streaming_assets(root) / "Worlds" / "Mars" / "Terrain" / "Terrain0.dat";
       // A FIFO or a device in a cluster's place counts as absent: the
       // cluster reads as empty. What reading finds is a gunzip failure.
       if (message == "not a regular file") return std::string();
       return "could not gunzip " + display_path(file) + ": " + with_limit(message, detail::read_limits::kClusterFile);
     },
     [](const fs::path& root) { return streaming_assets(root) / "Worlds" / "Mars" / "Terrain" / "Terrain0.dat"; }},
    {"Save",
     [](const fs::path& root, const auto& place) {
       place(root / "World.save");
       auto entry = read_archive_entry(root / "World.save", "world.xml");
       return entry ? std::string() : to_string(entry.error());
     },
     [](const std::string& message, const fs::path& root) {
       // A save is read at offsets the ZIP reader picks: a sparse one reads
       // as zeros and holds no directory; a /proc file has none either.
       if (message == "not a regular file") {
         return "could not open save archive " + display_path(root / "World.save") + ": not a regular file";
       }
       return "save archive " + display_path(root / "World.save") + " is not a valid zip: Not a zip archive";
     },
     [](const fs::path& root) { return root / "World.save"; }},
    {"Recipes",
     [](const fs::path& root, const auto& place) {
       const fs::path install = root / "install";
       testing::write_recipe_file(install, "autolathe",
                                  testing::recipe_document("AutolatheRecipes", testing::recipe_data("ItemKitWall", "")));
       const fs::path file = testing::make_data_folder(install) / "electronics.xml";
       place(file);
       // A recipe file that cannot be read is left out, as a missing one is.
       return std::to_string(load_recipes(install).size());
     },
     [](const std::string&, const fs::path&) { return std::string("1"); },
     [](const fs::path& root) { return testing::make_data_folder(root / "install") / "electronics.xml"; }},
};

class HostileFile : public ::testing::TestWithParam<std::tuple<ReaderCase, Hostile>> {};

TEST_P(HostileFile, EndsWithItsTextAndLeavesTheFileAlone) {
  const auto& [reader, hostile] = GetParam();
  TempDir dir;
  const std::string text = reader.run(dir.path(), hostile.place);
  EXPECT_EQ(text, reader.expected(hostile.message, dir.path()));
  hostile.still_there(reader.where(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(Readers, HostileFile,
                         ::testing::Combine(::testing::ValuesIn(kReaders), ::testing::ValuesIn(kHostiles)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

// ---------------------------------------------------------------------------
// Save entries have limits of their own, checked while they inflate.

TEST(EntryLimit, NamesTheLimitOfEachEntryTheReadersKnow) {
  EXPECT_EQ(detail::entry_limit("terrain.dat"), std::uint64_t{1} << 30);
  for (const char* name : {"world.xml", "world_meta.xml"}) {
    SCOPED_TRACE(name);
    EXPECT_GE(detail::entry_limit(name), std::uint64_t{1} << 30);
    EXPECT_LE(detail::entry_limit(name), detail::max_entry_bytes);
  }
  EXPECT_EQ(detail::entry_limit("screenshot.png"), detail::max_entry_bytes);
}

TEST(MemoryBudget, StaysWithinTheMachinesMemory) {
  const std::uint64_t memory = detail::physical_memory_bytes();
  ASSERT_GT(memory, 0u);
  EXPECT_EQ(detail::memory_budget(4, 1, memory), memory / 4);
  EXPECT_EQ(detail::memory_budget(4, memory, memory * 2), memory);
  EXPECT_EQ(detail::memory_budget(1, 1, 1024), 1024u);
}

}  // namespace
}  // namespace stationeers
