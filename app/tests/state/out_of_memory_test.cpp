// Memory that runs out inside a command: the process ends through the one
// fatal path, with its one line and exit status 101, and whatever point the
// save had reached, it is the old one or the new one, its backup is whole or
// absent, and no temporary file is left.
//
// This test program replaces the global allocation functions: unarmed they
// are malloc and free; armed, the Nth allocation (of at least a given size)
// from then on fails, and so does every allocation after it, as when memory
// has run out for good.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "commands/dispatch.hpp"
#include "state/app_state.hpp"
#include "state/fatal.hpp"
#include "stationeers/archive/save_archive.hpp"
#include "stationeers/ores/mineables.hpp"
#include "support/save_zip.hpp"
#include "support/temp_dir.hpp"
#include "support/terrain_writer.hpp"

namespace {

std::atomic<long> g_countdown{0};  // > 0: counted allocations left before they fail
std::atomic<std::size_t> g_counted_size{0};  // the smallest allocation counted
std::atomic<bool> g_exhausted{false};
std::atomic<long> g_counted{0};

void* allocate(std::size_t size) {
  if (size >= g_counted_size.load(std::memory_order_relaxed)) {
    g_counted.fetch_add(1, std::memory_order_relaxed);
    if (g_countdown.load(std::memory_order_relaxed) > 0 && g_countdown.fetch_sub(1) == 1) g_exhausted = true;
  }
  if (g_exhausted.load(std::memory_order_relaxed)) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace quillmoor {
namespace {

namespace fs = std::filesystem;
namespace st = stationeers::testing;
using nlohmann::json;

const stationeers::EnvironmentGetter kNoEnvironment = [](std::string_view) { return std::optional<std::string>(); };

const std::string kMeta =
    "<?xml version=\"1.0\"?>\n<WorldMetaData><DateTime>638000000000000000</DateTime><DaysPast>3</DaysPast>"
    "<WorldName>Mars</WorldName></WorldMetaData>\n";

// Two veins with a mined-out block each, in an 8-metre octree of air.
std::string terrain() {
  std::vector<st::VeinSpec> veins = {{{0, 1, 0}, {}, stationeers::mineable_id("IronSurface"), {{127, 127, 127, 0, 0}}},
                                     {{1, 1, 0}, {}, stationeers::mineable_id("GoldSurface"), {{127, 127, 127, 0, 0}}}};
  return st::terrain_dat(3, st::voxel_octree(3, [](auto, auto, auto) { return st::LeafSpec{}; }), veins);
}

// Every entry is replaced: a text of world.xml, the time of world_meta.xml,
// the ores of terrain.dat.
const std::string kEdits =
    json{{"edits",
          json::array({{{"kind", "SetThingText"}, {"reference_id", "7"}, {"child", "CustomName"}, {"value", "new"}},
                       {{"kind", "SetWorldTime"}, {"date_time", 638100000000000000LL}, {"days_past", 4}},
                       {{"kind", "RestoreOresInBox"}, {"x_min", -4}, {"x_max", 3}, {"y_min", -4}, {"y_max", 3},
                        {"z_min", -4}, {"z_max", 3}}})}}
        .dump();

struct Outcome {
  int status = -1;     // the child's exit status, -1 when it did not exit
  std::string error_output;  // what it wrote to standard error
};

// Runs the edits in a child whose allocations fail from the `fail_at`th one
// of at least `counted_size` bytes on (never when 0); in `counted`, how many
// such allocations the command made.
Outcome apply_in_child(AppState& state, const fs::path& stderr_file, std::size_t counted_size, long fail_at,
                       long* counted = nullptr) {
  int counts[2];
  if (::pipe(counts) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    const int err = ::open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(err, STDERR_FILENO);
    const CommandPayload payload{kEdits};
    g_counted = 0;
    g_counted_size = counted_size;
    g_countdown = fail_at;
    (void)invoke_handler(state, "cmd_apply_edits", payload, kNoEnvironment);
    const long made = g_counted.load();
    (void)!::write(counts[1], &made, sizeof made);
    ::_exit(0);
  }
  ::close(counts[1]);
  Outcome outcome;
  int status = 0;
  if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  long made = 0;
  if (::read(counts[0], &made, sizeof made) == sizeof made && counted != nullptr) *counted = made;
  ::close(counts[0]);
  outcome.error_output = st::read_file(stderr_file);
  return outcome;
}

// A world.xml of `things` walls, the first of them number 7.
std::string world_xml(int things) {
  std::string xml = "<?xml version=\"1.0\"?>\n<WorldData>\n  <AllThings>\n";
  for (int i = 0; i < things; ++i) {
    xml += "    <ThingSaveData><ReferenceId>" + std::to_string(7 + i) +
           "</ReferenceId><PrefabName>StructureWall</PrefabName><CustomName>old</CustomName><WorldPosition><x>" +
           std::to_string(100 + i % 1000) + "</x><y>0</y><z>100</z></WorldPosition></ThingSaveData>\n";
  }
  return xml + "  </AllThings>\n</WorldData>\n";
}

struct OutOfMemoryCase {
  std::string name;
  int things;
  std::size_t counted_size;  // allocations of at least this many bytes are counted and made to fail
};

class OutOfMemory : public ::testing::TestWithParam<OutOfMemoryCase> {};

TEST_P(OutOfMemory, AtAnyAllocationEndsThroughTheFatalPathLeavingTheOldSaveOrTheNewOne) {
  const OutOfMemoryCase& c = GetParam();
  st::TempDir dir;
  const fs::path folder = dir.path() / "saves";
  const std::string world = world_xml(c.things);
  const fs::path save = st::write_save_zip(folder / "Base.save",
                                           {{"world_meta.xml", kMeta}, {"world.xml", world}, {"terrain.dat", terrain()}});
  const std::string old_bytes = st::read_file(save);
  AppState state;
  auto loaded = invoke_handler(state, "cmd_load_world", CommandPayload{json{{"savePath", save.string()}}.dump()},
                               kNoEnvironment);
  ASSERT_TRUE(loaded && loaded->ok) << (loaded ? loaded->body : "no reply");

  long allocations = 0;
  const Outcome dry = apply_in_child(state, dir.path() / "stderr", c.counted_size, 0, &allocations);
  ASSERT_EQ(dry.status, 0) << dry.error_output;
  ASSERT_GT(allocations, 5);
  const std::string new_world = *stationeers::read_archive_entry(save, "world.xml");
  ASSERT_NE(new_world, world);

  // Every allocation for the first hundred, then a few hundred spread over the rest.
  const long stride = std::max(1L, (allocations - 100) / 300);
  for (long n = 1; n <= allocations; n += n < 100 ? 1 : stride) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(allocations));
    for (const std::string& name : st::folder_listing(folder)) fs::remove(folder / name);
    st::write_bytes(save, old_bytes);
    // The save put back is a file the state has not loaded: a write would refuse it.
    auto reloaded = invoke_handler(state, "cmd_load_world", CommandPayload{json{{"savePath", save.string()}}.dump()},
                                   kNoEnvironment);
    ASSERT_TRUE(reloaded && reloaded->ok) << (reloaded ? reloaded->body : "no reply");

    const Outcome outcome = apply_in_child(state, dir.path() / "stderr", c.counted_size, n);
    ASSERT_EQ(outcome.status, kFatalExitStatus) << outcome.error_output;
    EXPECT_EQ(outcome.error_output, "quillmoor: fatal internal error: cmd_apply_edits: out of memory\n");
    const std::set<std::string> listing = st::folder_listing(folder);
    for (const std::string& name : listing) {
      EXPECT_TRUE(name == "Base.save" || name.starts_with("Base.save.bak-")) << name;
      if (name != "Base.save") {
        EXPECT_EQ(st::read_file(folder / name), old_bytes) << "backup " << name;
      }
    }
    if (st::read_file(save) != old_bytes) {
      // Out of memory after the rename: the new save, whole.
      EXPECT_EQ(*stationeers::read_archive_entry(save, "world.xml"), new_world);
      EXPECT_EQ(listing.size(), 2u);
    }
  }
}

// The small save: every allocation, however small. The large one: its
// world.xml is compressed in parallel chunks on the worker pool, and every
// allocation of a megabyte or more fails in turn (each chunk's buffer among them).
INSTANTIATE_TEST_SUITE_P(Saves, OutOfMemory,
                         ::testing::Values(OutOfMemoryCase{"SmallSave", 1, 0},
                                           OutOfMemoryCase{"WorldCompressedInParallel", 60000, std::size_t{1} << 20}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quillmoor
