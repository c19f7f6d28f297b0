#include "stationeers/archive/save_writer.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>  // flock: the lock of a live write
#include <sys/resource.h>  // setrlimit: no core files from the crashing children
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/streamed_replacement.hpp"
#include "archive/zip_archive.hpp"
#include "stationeers/archive/save_archive.hpp"
#include "stationeers/paths.hpp"
#include "support/save_zip.hpp"
#include "support/crash_cases.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"
#include "support/write_leftovers.hpp"

namespace stationeers {
namespace {

namespace fs = std::filesystem;
using testing::folder_listing;
using testing::read_file;
using testing::only_temporary_in;
using testing::run_unprivileged;
using testing::temporaries_in;
using testing::TempDir;
using testing::ZipEntry;
using testing::ZipMethod;

// 2026-03-14 09:05:42 UTC.
std::chrono::system_clock::time_point march_14_0905() {
  using namespace std::chrono;
  return sys_days{year{2026} / March / 14} + hours{9} + minutes{5} + seconds{42};
}

SaveWriterHooks fixed_clock() {
  SaveWriterHooks hooks;
  hooks.now = [] { return march_14_0905(); };
  return hooks;
}

// Text that compresses, with enough variety that Deflate levels give different streams.
std::string sample_text(std::size_t size, unsigned seed) {
  static const char* const words[] = {"ThingSaveData", "ReferenceId", "PrefabName", "WorldPosition", "<x>",
                                      "</x>",          "0.25",        "StructureFrame", "Health",     "\r\n  "};
  std::string out;
  std::uint32_t state = seed;
  while (out.size() < size) {
    state = state * 1664525u + 1013904223u;
    out += words[(state >> 24) % 10];
    out += std::to_string((state >> 8) % 977);
  }
  out.resize(size);
  return out;
}

// --- A reader of the raw headers of the archives we write ---------------------

std::uint16_t u16(const std::string& b, std::size_t at) {
  if (at + 2 > b.size()) throw std::runtime_error("truncated");
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
std::uint32_t u32(const std::string& b, std::size_t at) { return u16(b, at) | std::uint32_t{u16(b, at + 2)} << 16; }

struct RawEntry {
  std::string name;
  // Central directory record.
  std::uint16_t central_version_needed, central_flags, central_method, central_time, central_date;
  std::uint32_t compressed_size, uncompressed_size;
  std::string central_extra;
  // Local header.
  std::uint16_t local_version_needed, local_flags, local_method, local_time, local_date;
  std::string local_extra;
  std::string data;  // the stored (compressed) bytes
};

struct RawArchive {
  std::vector<RawEntry> entries;
  bool has_zip64_end = false;
};

RawArchive read_raw(const std::string& b) {
  RawArchive archive;
  if (b.size() < 22) throw std::runtime_error("too short");
  const std::size_t eocd = b.size() - 22;  // our writer adds no comment
  if (u32(b, eocd) != 0x06054b50) throw std::runtime_error("no end record");
  archive.has_zip64_end = b.find("PK\x06\x06") != std::string::npos || b.find("PK\x06\x07") != std::string::npos;
  const std::size_t count = u16(b, eocd + 10);
  std::size_t at = u32(b, eocd + 16);
  for (std::size_t i = 0; i < count; ++i) {
    if (u32(b, at) != 0x02014b50) throw std::runtime_error("bad central record");
    RawEntry e{};
    e.central_version_needed = u16(b, at + 6);
    e.central_flags = u16(b, at + 8);
    e.central_method = u16(b, at + 10);
    e.central_time = u16(b, at + 12);
    e.central_date = u16(b, at + 14);
    e.compressed_size = u32(b, at + 20);
    e.uncompressed_size = u32(b, at + 24);
    const std::size_t name_length = u16(b, at + 28), extra_length = u16(b, at + 30), comment_length = u16(b, at + 32);
    const std::size_t local = u32(b, at + 42);
    e.name = b.substr(at + 46, name_length);
    e.central_extra = b.substr(at + 46 + name_length, extra_length);
    at += 46 + name_length + extra_length + comment_length;

    if (u32(b, local) != 0x04034b50) throw std::runtime_error("bad local header");
    e.local_version_needed = u16(b, local + 4);
    e.local_flags = u16(b, local + 6);
    e.local_method = u16(b, local + 8);
    e.local_time = u16(b, local + 10);
    e.local_date = u16(b, local + 12);
    const std::size_t local_name = u16(b, local + 26), local_extra = u16(b, local + 28);
    e.local_extra = b.substr(local + 30 + local_name, local_extra);
    e.data = b.substr(local + 30 + local_name + local_extra, e.compressed_size);
    archive.entries.push_back(std::move(e));
  }
  return archive;
}

// What every entry the writer makes carries in both headers: Deflate, the time
// 1980-01-01 00:00:00, and flag bits 1 and 2 (the Deflate option) clear for
// normal compression, with no encryption (bit 0) and no data descriptor (bit 3).
void expect_written_headers(const RawEntry& e) {
  EXPECT_EQ(e.local_method, 8);
  EXPECT_EQ(e.central_method, 8);
  EXPECT_EQ(e.local_date, 0x0021);
  EXPECT_EQ(e.central_date, 0x0021);
  EXPECT_EQ(e.local_time, 0);
  EXPECT_EQ(e.central_time, 0);
  EXPECT_EQ(e.local_flags & 0x0F, 0);
  EXPECT_EQ(e.central_flags & 0x0F, 0);
}

// The extra-field ids of a header's extra data.
std::vector<std::uint16_t> extra_ids(const std::string& extra) {
  std::vector<std::uint16_t> ids;
  for (std::size_t at = 0; at + 4 <= extra.size(); at += 4 + u16(extra, at + 2)) ids.push_back(u16(extra, at));
  return ids;
}

// A raw Deflate stream of `data` as zlib makes it at `level`.
std::string raw_deflate(const std::string& data, int level, int mem_level) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, mem_level, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// --- A save on disk ----------------------------------------------------------

struct SaveFixture {
  TempDir dir;
  fs::path save;
  std::string old_bytes;
  std::string world = sample_text(40000, 1);
  std::string meta = "<WorldMetaData><DateTime>1</DateTime></WorldMetaData>";
  std::string terrain = std::string("\x00\x01\x02terrain", 10);

  SaveFixture() {
    save = dir.path() / "World.save";
    testing::write_save_zip(save, {{"world.xml", world, ZipMethod::Deflated},
                                   {"world_meta.xml", meta, ZipMethod::Stored},
                                   {"terrain.dat", terrain, ZipMethod::Deflated}});
    old_bytes = read_file(save);
  }
  fs::path backup() const { return dir.path() / "World.save.bak-20260314T0905Z"; }
  // The temporary files of writes left in the folder.
  std::set<std::string> temporaries() const { return temporaries_in(dir.path(), "World.save"); }
};

const std::string kNewMeta = "<WorldMetaData><DateTime>99</DateTime></WorldMetaData>";

std::vector<EntryReplacement> new_meta() { return {{"world_meta.xml", kNewMeta}}; }

std::string error_text(const Result<SaveWritten, SaveArchiveError>& result) {
  return result ? "<success>" : to_string(result.error());
}

// --- Names -------------------------------------------------------------------

TEST(SaveWriterNames, TimeStampIsUtcToTheMinute) {
  using namespace std::chrono;
  const struct {
    std::string name;
    system_clock::time_point time;
    std::string expected;
  } rows[] = {
      {"Example", march_14_0905(), "20260314T0905Z"},
      {"Epoch", system_clock::time_point{}, "19700101T0000Z"},
      {"BeforeEpochCountsAsEpoch", system_clock::time_point{} - hours{30}, "19700101T0000Z"},
      {"LeapDayLastMinute", sys_days{year{2024} / February / 29} + hours{23} + minutes{59} + seconds{59},
       "20240229T2359Z"},
      {"CenturyLeapYear", sys_days{year{2000} / March / 1} + minutes{1}, "20000301T0001Z"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(backup_time_stamp(row.time), row.expected);
  }
}

TEST(SaveWriterNames, BackupAndTemporaryPaths) {
  EXPECT_EQ(backup_save_path("/s/World.save", "20260314T0905Z"), fs::path("/s/World.save.bak-20260314T0905Z"));
  EXPECT_EQ(backup_save_path("/s/World", "X"), fs::path("/s/World.bak-X"));
  EXPECT_EQ(backup_save_path("/s/", "X"), fs::path("/s/save.bak-X"));
  EXPECT_EQ(backup_save_path("/s/W\xFF.save", "X"), fs::path("/s/save.bak-X"));
  EXPECT_EQ(backup_save_path("/s/World.save", "X", 2), fs::path("/s/World.save.bak-X-2"));
  // The whole file name, so that World.save and World.zip never share a temporary name.
  EXPECT_EQ(temporary_name_prefix("/s/World.save"), "World.save.tmp-");
  EXPECT_EQ(temporary_name_prefix("/s/World"), "World.tmp-");
  EXPECT_EQ(temporary_name_prefix("/s/a.b.zip"), "a.b.zip.tmp-");
}

std::string repeat(std::string_view part, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += part;
  return out;
}

// Names past the folder's limit lose the end of the save's name, never the
// stamp, the number or the tag, and never half a character.
TEST(SaveWriterNames, LongNamesAreShortenedToTheLimit) {
  const std::string stamp = "20260314T0905Z";
  const struct {
    std::string name;
    std::string file_name;
    int attempt;
    std::string backup;
    std::string temporary_prefix;
  } rows[] = {
      {"FitsAsItIs", std::string(236, 'a'), 1, std::string(236, 'a') + ".bak-" + stamp,
       std::string(236, 'a') + ".tmp-"},
      {"SecondOfTheMinute", std::string(236, 'a'), 2, std::string(234, 'a') + ".bak-" + stamp + "-2",
       std::string(236, 'a') + ".tmp-"},
      {"Longest", std::string(255, 'b'), 1000, std::string(231, 'b') + ".bak-" + stamp + "-1000",
       std::string(238, 'b') + ".tmp-"},
      // "é" is two bytes: a cut inside one backs off to the character before it.
      {"CutOnACharacterBoundary", "x" + repeat("\xC3\xA9", 127),
       1,
       "x" + repeat("\xC3\xA9", 117) + ".bak-" + stamp,
       "x" + repeat("\xC3\xA9", 118) + ".tmp-"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path save = fs::path("/s") / row.file_name;
    const std::string backup = backup_save_path(save, stamp, row.attempt, 255).filename().string();
    EXPECT_EQ(backup, row.backup);
    EXPECT_LE(backup.size(), 255u);
    const std::string prefix = temporary_name_prefix(save, 255);
    EXPECT_EQ(prefix, row.temporary_prefix);
    EXPECT_LE(prefix.size() + kTemporaryTagLength, 255u);
  }
}

// --- Writing -----------------------------------------------------------------

TEST(SaveWriter, EmptyListWritesNothing) {
  SaveFixture f;
  const auto before = folder_listing(f.dir.path());
  auto result = write_save(f.save, {}, fixed_clock());
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->backup_path.empty());
  EXPECT_EQ(folder_listing(f.dir.path()), before);
  EXPECT_EQ(read_file(f.save), f.old_bytes);
}

TEST(SaveWriter, ReplacesEntriesKeepsTheRestAndOrdersThem) {
  SaveFixture f;
  auto result = write_save(f.save, new_meta(), fixed_clock());
  ASSERT_TRUE(result.has_value()) << error_text(result);
  EXPECT_EQ(result->backup_path, f.backup());
  EXPECT_FALSE(result->folder_not_flushed);
  EXPECT_EQ(read_file(f.backup()), f.old_bytes);
  EXPECT_EQ(folder_listing(f.dir.path()), (std::set<std::string>{"World.save", "World.save.bak-20260314T0905Z"}));

  EXPECT_EQ(*read_archive_entry(f.save, "world.xml"), f.world);
  EXPECT_EQ(*read_archive_entry(f.save, "world_meta.xml"), kNewMeta);
  EXPECT_EQ(*read_archive_entry(f.save, "terrain.dat"), f.terrain);

  const RawArchive raw = read_raw(read_file(f.save));
  EXPECT_FALSE(raw.has_zip64_end);
  ASSERT_EQ(raw.entries.size(), 3u);
  const char* const order[] = {"world.xml", "terrain.dat", "world_meta.xml"};
  for (std::size_t i = 0; i < 3; ++i) {
    const RawEntry& e = raw.entries[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.name, order[i]);
    // Deflate, in both headers, even for the entry that was stored before.
    expect_written_headers(e);
    // No ZIP64: version 2.0 and no ZIP64 extra field.
    EXPECT_EQ(e.local_version_needed, 20);
    EXPECT_EQ(e.central_version_needed, 20);
    for (std::uint16_t id : extra_ids(e.local_extra)) EXPECT_NE(id, 0x0001);
    for (std::uint16_t id : extra_ids(e.central_extra)) EXPECT_NE(id, 0x0001);
  }
}

TEST(SaveWriter, DeflatesAtLevelSix) {
  SaveFixture f;
  const std::string world = sample_text(300000, 7);
  auto result = write_save(f.save, std::vector<EntryReplacement>{{"world.xml", world}}, fixed_clock());
  ASSERT_TRUE(result.has_value()) << error_text(result);
  const RawArchive raw = read_raw(read_file(f.save));
  ASSERT_EQ(raw.entries.back().name, "world.xml");
  const std::string& stored = raw.entries.back().data;
  // The ZIP writer asks zlib for its largest memory level; the stream must be
  // that of level 6, and the data is chosen so that level 9 gives another one.
  const std::string level6 = raw_deflate(world, 6, 9);
  const std::string level9 = raw_deflate(world, 9, 9);
  ASSERT_NE(level6, level9);
  EXPECT_EQ(stored, level6);
}

TEST(SaveWriter, LargeEntryIsDeflatedOnAllCoresWithTheSameHeaders) {
  // A world.xml of many compression chunks goes through the parallel path.
  SaveFixture f;
  const std::string world = sample_text(20u << 20, 11);
  auto result = write_save(f.save, std::vector<EntryReplacement>{{"world.xml", world}}, fixed_clock());
  ASSERT_TRUE(result.has_value()) << error_text(result);
  // The reader checks the CRC-32 at the end of the entry.
  EXPECT_EQ(*read_archive_entry(f.save, "world.xml"), world);
  EXPECT_EQ(*read_archive_entry(f.save, "terrain.dat"), f.terrain);

  const RawArchive raw = read_raw(read_file(f.save));
  const RawEntry& e = raw.entries.back();
  ASSERT_EQ(e.name, "world.xml");
  expect_written_headers(e);
  EXPECT_EQ(e.uncompressed_size, world.size());
  EXPECT_FALSE(raw.has_zip64_end);
  // Level 6, not the ZIP writer's default of 9: the size lands within a few
  // percent of zlib's one-call level-6 stream.
  const std::size_t level6 = raw_deflate(world, 6, 9).size();
  EXPECT_LT(e.data.size(), level6 + level6 / 50);
  EXPECT_GT(e.data.size(), level6 - level6 / 50);
}

// --- The streamed write ------------------------------------------------------

// Every entry is read from the old save or made as the ZIP writer copies it,
// and large ones are deflated on all cores as they are read; the archive is
// the one the save writer always wrote, entry sizes around the threshold of
// the parallel Deflate (8 MiB) and chunk boundaries (4 MiB) included.
TEST(SaveWriterStreamed, EntriesOfEverySizeGiveTheBytesOfTheWholeWrite) {
  constexpr std::size_t kEight = std::size_t{8} << 20;
  TempDir dir;
  const fs::path save = dir.path() / "World.save";
  const std::string under = sample_text(kEight - 1, 21);
  const std::string exactly = sample_text(kEight, 22);
  const std::string stored = sample_text((std::size_t{9} << 20) + 3, 23);
  testing::write_save_zip(save, {{"under.bin", under, ZipMethod::Deflated},
                                 {"world.xml", "<old/>", ZipMethod::Deflated},
                                 {"exactly.bin", exactly, ZipMethod::Deflated},
                                 {"stored.bin", stored, ZipMethod::Stored},
                                 {"world_meta.xml", "<old/>", ZipMethod::Stored},
                                 {"tiny.txt", "t", ZipMethod::Deflated}});
  const std::vector<EntryReplacement> replacements = {{"world_meta.xml", sample_text(std::size_t{16} << 20, 24)},
                                                      {"world.xml", sample_text((std::size_t{12} << 20) + 1, 25)}};
  auto result = write_save(save, replacements, fixed_clock());
  ASSERT_TRUE(result.has_value()) << error_text(result);
  const std::string reference = testing::saved_archive({{"under.bin", under},
                                                        {"exactly.bin", exactly},
                                                        {"stored.bin", stored},
                                                        {"tiny.txt", "t"},
                                                        {"world_meta.xml", replacements[0].bytes},
                                                        {"world.xml", replacements[1].bytes}});
  const std::string written = read_file(save);
  EXPECT_EQ(written.size(), reference.size());
  EXPECT_TRUE(written == reference) << "the archive differs from the whole write's";
}

// A replacement's content made as the writer reads it, each read logged.
class LoggedContent final : public detail::EntryContent {
 public:
  LoggedContent(std::string name, std::string bytes, std::uint64_t expected, std::vector<std::string>& log)
      : name_(std::move(name)), bytes_(std::move(bytes)), expected_(expected), log_(log) {}
  std::size_t read(char* buffer, std::size_t size) override {
    const std::size_t n = std::min(size, bytes_.size() - at_);
    std::memcpy(buffer, bytes_.data() + at_, n);
    at_ += n;
    if (n == 0 && !ended_) {
      ended_ = true;
      log_.push_back("end " + name_);
    } else if (n > 0 && (log_.empty() || log_.back() != "read " + name_)) {
      log_.push_back("read " + name_);
    }
    return n;
  }
  std::optional<SaveArchiveError> failure() const override { return std::nullopt; }
  std::uint64_t expected_size() const override { return expected_; }

 private:
  std::string name_;
  std::string bytes_;
  std::uint64_t expected_;
  std::vector<std::string>& log_;
  std::size_t at_ = 0;
  bool ended_ = false;
};

// What the writer relies on in the ZIP writer: it looks at (stats) an entry's
// source before writing the entry's header, asks for one entry's content at a
// time in entry order and reads it to its end before it opens the next, and
// takes the sizes and CRC that the stat after the copy gives for both headers,
// whatever the first stat said. The size a content expects is only that
// first word: wrong, too small or past what the classic headers hold, the
// archive is the same.
constexpr std::uint64_t kLargeContent = (std::uint64_t{9} << 20) + 7;

struct LoggedWrite {
  std::string archive;
  std::vector<std::string> log;
};

// world.xml and terrain.dat replaced by logged contents that expect `expected` bytes.
LoggedWrite write_logged(const SaveFixture& f, std::uint64_t expected, const std::string& large,
                         const std::string& small) {
  LoggedWrite out;
  auto open = [&](std::string name, const std::string& bytes) {
    return [&out, name, &bytes, expected](detail::ZipArchive&) {
      out.log.push_back("open " + name);
      return Result<std::unique_ptr<detail::EntryContent>, SaveArchiveError>(
          std::make_unique<LoggedContent>(name, bytes, expected, out.log));
    };
  };
  const std::vector<detail::Replacement> replacements = {{"world.xml", {}, open("world.xml", large)},
                                                         {"terrain.dat", {}, open("terrain.dat", small)}};
  auto archive = SaveArchive::open(f.save);
  if (!archive) throw std::runtime_error(to_string(archive.error()));
  auto written = detail::write_save(std::move(*archive), SaveOnDisk(f.save), replacements, fixed_clock());
  if (!written) throw std::runtime_error(to_string(written.error()));
  out.archive = read_file(f.save);
  return out;
}

TEST(SaveWriterStreamed, TheZipWriterReadsOneContentAtATimeAndRecordsWhatItCounted) {
  const std::string large = sample_text(kLargeContent, 31);
  const std::string small = sample_text(5000, 32);
  const std::uint64_t expectations[] = {kLargeContent, 0, kLargeContent / 2, kLargeContent * 2,
                                        std::uint64_t{5} << 30};
  for (const std::uint64_t expected : expectations) {
    SCOPED_TRACE("expected size " + std::to_string(expected));
    SaveFixture f;
    const LoggedWrite written = write_logged(f, expected, large, small);
    EXPECT_EQ(written.log, (std::vector<std::string>{"open world.xml", "read world.xml", "end world.xml",
                                                     "open terrain.dat", "read terrain.dat", "end terrain.dat"}));
    const std::string reference =
        testing::saved_archive({{"world_meta.xml", f.meta}, {"world.xml", large}, {"terrain.dat", small}});
    EXPECT_TRUE(written.archive == reference) << "the archive differs from the whole write's";
    EXPECT_FALSE(read_raw(written.archive).has_zip64_end);
  }
}

// The one use the ZIP writer makes of the first stat's size: past the most
// that Deflate can grow 4 GiB less a little to (4293656963 bytes), it plans a
// ZIP64 field in the entry's local header, as it did for an entry of that
// size given whole. A size the classic headers hold is therefore told as it
// is, and a larger one as that limit.
TEST(SaveWriterStreamed, TheZipWriterPlansZip64ByTheFirstStatsSize) {
  const std::string large = sample_text(kLargeContent, 33);
  const std::string small = sample_text(5000, 34);
  auto zip64_in_local_header = [](const std::string& archive) {
    for (const RawEntry& e : read_raw(archive).entries) {
      for (std::uint16_t id : extra_ids(e.local_extra)) {
        if (id == 0x0001) return true;
      }
    }
    return false;
  };
  SaveFixture at_limit;
  EXPECT_FALSE(zip64_in_local_header(write_logged(at_limit, 4293656963u, large, small).archive));
  SaveFixture past_limit;
  EXPECT_TRUE(zip64_in_local_header(write_logged(past_limit, 4293656964u, large, small).archive));
  SaveFixture past_classic_headers;
  EXPECT_FALSE(zip64_in_local_header(write_logged(past_classic_headers, 0xFFFFFFFFu, large, small).archive));
}

// The ZIP writer writes through the writer only: while the archive is being
// written, the folder holds the save, its backup and our one temporary file.
TEST(SaveWriterStreamed, TheZipWriterMakesNoFileOfItsOwn) {
  SaveFixture f;
  std::set<std::string> listing;
  SaveWriterHooks hooks = fixed_clock();
  hooks.at_step = [&](SaveStep step) {
    if (step == SaveStep::TemporaryPartlyWritten) listing = folder_listing(f.dir.path());
    return std::error_code{};
  };
  auto result =
      write_save(f.save, std::vector<EntryReplacement>{{"world.xml", sample_text(std::size_t{10} << 20, 41)}}, hooks);
  ASSERT_TRUE(result.has_value()) << error_text(result);
  ASSERT_EQ(listing.size(), 3u);
  EXPECT_TRUE(listing.contains("World.save"));
  EXPECT_TRUE(listing.contains("World.save.bak-20260314T0905Z"));
  EXPECT_EQ(temporaries_in(f.dir.path(), "World.save").size(), 0u);
  std::size_t ours = 0;
  for (const std::string& name : listing) ours += name.starts_with(temporary_name_prefix(f.save)) ? 1 : 0;
  EXPECT_EQ(ours, 1u);
}

// A save opened once (as the edit pipeline opens it to read its entries) gives
// the backup and the kept entries from that one version. When the file on disk
// was replaced after the open (the game saved), the write refuses rather than
// overwrite the game's save with edits of the one before it.
TEST(SaveWriter, SaveReplacedAfterItWasOpenedIsLeftAlone) {
  SaveFixture f;
  auto archive = SaveArchive::open(f.save);
  ASSERT_TRUE(archive.has_value()) << to_string(archive.error());
  testing::write_save_zip(f.dir.path() / "other.save", {{"world.xml", "replaced"}, {"world_meta.xml", "replaced"}});
  const std::string games = read_file(f.dir.path() / "other.save");
  fs::rename(f.dir.path() / "other.save", f.save);

  auto result = write_save(std::move(archive).value(), new_meta(), fixed_clock());
  EXPECT_EQ(error_text(result), display_path(f.save) +
                                    " changed on disk since it was loaded (the game may have saved it): load it again");
  EXPECT_EQ(read_file(f.save), games);
  EXPECT_EQ(folder_listing(f.dir.path()), std::set<std::string>{"World.save"});
}

TEST(SaveWriter, TwoSavesInOneMinuteKeepTheFirstBackup) {
  SaveFixture f;
  auto first = write_save(f.save, new_meta(), fixed_clock());
  ASSERT_TRUE(first.has_value()) << error_text(first);
  const std::string after_first = read_file(f.save);
  auto second = write_save(f.save, std::vector<EntryReplacement>{{"terrain.dat", "new terrain"}}, fixed_clock());
  ASSERT_TRUE(second.has_value()) << error_text(second);
  EXPECT_EQ(first->backup_path, f.backup());
  EXPECT_EQ(second->backup_path, fs::path(f.backup().string() + "-2"));
  EXPECT_EQ(read_file(first->backup_path), f.old_bytes);
  EXPECT_EQ(read_file(second->backup_path), after_first);
  auto third = write_save(f.save, new_meta(), fixed_clock());
  ASSERT_TRUE(third.has_value()) << error_text(third);
  EXPECT_EQ(third->backup_path, fs::path(f.backup().string() + "-3"));
  EXPECT_EQ(*read_archive_entry(f.save, "terrain.dat"), "new terrain");
}

TEST(SaveWriter, KeepsTheSavesPermissions) {
  SaveFixture f;
  ASSERT_EQ(::chmod(f.save.c_str(), 0604), 0);
  auto result = write_save(f.save, new_meta(), fixed_clock());
  ASSERT_TRUE(result.has_value()) << error_text(result);
  struct stat info {};
  ASSERT_EQ(::stat(f.save.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0604u);
  ASSERT_EQ(::stat(result->backup_path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0604u);
}

// A temporary file of a write that was killed is removed by the next write;
// nothing else beside the save is touched: not a file of another name, not
// one of our names that a live write still holds, not a link or a folder.
TEST(SaveWriter, RemovesOnlyTemporariesOfKilledWrites) {
  SaveFixture f;
  const std::string tag(kTemporaryTagLength, 'a');
  f.dir.write_file("World.save.tmp-" + tag, "left by a killed write");
  const fs::path held = f.dir.write_file("World.save.tmp-" + std::string(kTemporaryTagLength, 'b'), "being written");
  const fs::path victim = f.dir.write_file("victim.txt", "precious");
  const std::set<std::string> others = {
      "World.save.tmp",                                       // the name of older versions
      "World.save.tmp-" + std::string(kTemporaryTagLength, 'X'),  // no tag of ours
      "World.save.tmp-" + tag + "0",                           // too long
      "Other.save.tmp-" + tag,                                 // another save's
  };
  for (const std::string& name : others) f.dir.write_file(name, "someone else's");
  fs::create_symlink(victim, f.dir.path() / ("World.save.tmp-" + std::string(kTemporaryTagLength, 'c')));
  fs::create_directory(f.dir.path() / ("World.save.tmp-" + std::string(kTemporaryTagLength, 'd')));
  // Locked as a live write locks its file: a separate open of it.
  const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);

  auto result = write_save(f.save, new_meta(), fixed_clock());
  ::close(holder);
  ASSERT_TRUE(result.has_value()) << error_text(result);
  EXPECT_EQ(*read_archive_entry(f.save, "world_meta.xml"), kNewMeta);
  EXPECT_EQ(f.temporaries(), (std::set<std::string>{held.filename().string(),
                                                    "World.save.tmp-" + std::string(kTemporaryTagLength, 'c'),
                                                    "World.save.tmp-" + std::string(kTemporaryTagLength, 'd')}));
  EXPECT_EQ(read_file(held), "being written");
  EXPECT_EQ(read_file(victim), "precious");
  for (const std::string& name : others) {
    SCOPED_TRACE(name);
    EXPECT_EQ(read_file(f.dir.path() / name), "someone else's");
  }
}

// --- Failures ----------------------------------------------------------------

TEST(SaveWriterFailures, MissingReplacementNameAfterTheBackup) {
  TempDir dir;
  const fs::path save = testing::write_save_zip(dir.path() / "World.save", {{"world.xml", "<a/>"}});
  const std::string old_bytes = read_file(save);
  auto result = write_save(save, std::vector<EntryReplacement>{{"terrain.dat", "t"}}, fixed_clock());
  EXPECT_EQ(error_text(result), "save archive " + display_path(save) + " does not contain terrain.dat");
  EXPECT_EQ(folder_listing(dir.path()), (std::set<std::string>{"World.save", "World.save.bak-20260314T0905Z"}));
  EXPECT_EQ(read_file(save), old_bytes);
}

struct ArchiveFailureCase {
  std::string name;
  // Makes the save's bytes (nullopt: no save file at all).
  std::optional<std::string> (*make)();
  std::string replaced;
  // The expected text, with {save} and {backup} standing for the display paths.
  std::string expected;
  bool backup_made;
};

std::optional<std::string> damaged(void (*damage)(std::string&)) {
  std::string archive = testing::make_save_zip(
      {{"world.xml", "<a/>", ZipMethod::Deflated}, {"terrain.dat", "terrain bytes", ZipMethod::Stored}});
  damage(archive);
  return archive;
}

const std::vector<ArchiveFailureCase> kArchiveFailures = {
    {"NoSaveFile", [] { return std::optional<std::string>(); }, "world.xml",
     "could not open save archive {backup}: No such file or directory", false},
    {"EmptyFile", [] { return std::optional<std::string>(""); }, "world.xml",
     "save archive {save} is not a valid zip: Not a zip archive", true},
    {"PlainText", [] { return std::optional<std::string>("not an archive at all, just some text\n"); }, "world.xml",
     "save archive {save} is not a valid zip: Not a zip archive", true},
    {"KeptEntryWithBadChecksum",
     [] { return damaged([](std::string& a) { testing::corrupt_entry_data(a, "terrain.dat"); }); }, "world.xml",
     "could not read terrain.dat from {save}: CRC error", true},
    {"KeptEntryEncrypted",
     [] { return damaged([](std::string& a) { testing::mark_entry_encrypted(a, "terrain.dat"); }); }, "world.xml",
     "could not read <index 1> from {save}: No password provided", true},
    // The entry is opened before it is known to be replaced.
    {"ReplacedEntryWithDamagedLocalHeader",
     [] { return damaged([](std::string& a) { testing::damage_local_header(a, "terrain.dat"); }); }, "terrain.dat",
     "could not read <index 1> from {save}: Invalid argument", true},
    // A hostile recorded size neither drives the reservation nor passes the reader's checks.
    {"KeptEntryDeclaringAHugeSize",
     [] { return damaged([](std::string& a) { testing::set_declared_size(a, "terrain.dat", 0xFFFFFFF0u); }); },
     "world.xml", "could not read terrain.dat from {save}: Zip archive inconsistent", true},
};

class SaveWriterArchiveFailures : public ::testing::TestWithParam<ArchiveFailureCase> {};

TEST_P(SaveWriterArchiveFailures, ReportAndLeaveTheSaveAlone) {
  const ArchiveFailureCase& c = GetParam();
  TempDir dir;
  const fs::path save = dir.path() / "World.save";
  const std::optional<std::string> bytes = c.make();
  if (bytes) testing::write_bytes(save, *bytes);
  auto result = write_save(save, std::vector<EntryReplacement>{{c.replaced, "new"}}, fixed_clock());
  ASSERT_FALSE(result.has_value());
  const fs::path backup = dir.path() / "World.save.bak-20260314T0905Z";
  std::string expected = c.expected;
  if (auto at = expected.find("{save}"); at != std::string::npos) expected.replace(at, 6, display_path(save));
  if (auto at = expected.find("{backup}"); at != std::string::npos) expected.replace(at, 8, display_path(backup));
  EXPECT_EQ(error_text(result), expected);
  EXPECT_EQ(temporaries_in(dir.path(), "World.save"), std::set<std::string>{});
  EXPECT_EQ(fs::exists(backup), c.backup_made);
  if (bytes) {
    EXPECT_EQ(read_file(save), *bytes);
    if (c.backup_made) {
      EXPECT_EQ(read_file(backup), *bytes);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveWriterArchiveFailures, ::testing::ValuesIn(kArchiveFailures),
                         [](const auto& info) { return info.param.name; });

// A save in a folder of the given permissions, readable by the unprivileged
// user that run_unprivileged runs as. The folder is opened up again at the end.
struct SaveInFolder {
  TempDir dir;
  fs::path folder = dir.path() / "saves";
  fs::path save = testing::write_save_zip(folder / "World.save", {{"world_meta.xml", "<a/>"}});
  std::string old_bytes = read_file(save);

  explicit SaveInFolder(mode_t folder_mode) {
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(save.c_str(), 0644);
    ::chmod(folder.c_str(), folder_mode);
  }
  ~SaveInFolder() { ::chmod(folder.c_str(), 0755); }
};

TEST(SaveWriterFailures, ReadOnlyFolderFailsAtTheBackupAndChangesNothing) {
  SaveInFolder f(0555);
  const std::string text = run_unprivileged([&] { return error_text(write_save(f.save, new_meta(), fixed_clock())); });
  EXPECT_EQ(text, "could not open save archive " + display_path(f.folder / "World.save.bak-20260314T0905Z") +
                      ": Permission denied");
  EXPECT_EQ(folder_listing(f.folder), (std::set<std::string>{"World.save"}));
  EXPECT_EQ(read_file(f.save), f.old_bytes);
}

// A failure to write the temporary archive names that file and the cause,
// whether it is a full disk or a size limit met half way through the write.
TEST(SaveWriterFailures, WritingTheTemporaryFileNamesItAndTheCause) {
  {
    SCOPED_TRACE("disk full");
    SaveFixture f;
    SaveWriterHooks hooks = fixed_clock();
    fs::path temp;
    hooks.at_step = [&](SaveStep step) {
      if (step == SaveStep::TemporaryCreated) temp = only_temporary_in(f.dir.path(), "World.save");
      return step == SaveStep::TemporaryPartlyWritten ? std::make_error_code(std::errc::no_space_on_device)
                                                      : std::error_code{};
    };
    const std::string text = error_text(write_save(f.save, new_meta(), hooks));
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(text, "could not write " + display_path(temp) + ": No space left on device");
    EXPECT_EQ(read_file(f.save), f.old_bytes);
    EXPECT_EQ(f.temporaries(), std::set<std::string>{});
  }
  {
    SCOPED_TRACE("file size limit");
    SaveFixture f;
    // The limit is set once the backup is written, so only the temporary file meets it.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    SaveWriterHooks hooks = fixed_clock();
    fs::path temp;
    hooks.at_step = [&](SaveStep step) {
      if (step == SaveStep::TemporaryCreated) {
        temp = only_temporary_in(f.dir.path(), "World.save");
        const rlimit small{64, saved.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &small);
      }
      return std::error_code{};
    };
    const std::string text = error_text(write_save(f.save, new_meta(), hooks));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous_handler);
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(text, "could not write " + display_path(temp) + ": File too large");
    EXPECT_EQ(read_file(f.save), f.old_bytes);
    EXPECT_EQ(read_file(f.backup()), f.old_bytes);
    EXPECT_EQ(f.temporaries(), std::set<std::string>{});
  }
}

// An I/O failure injected right after each step: what is reported, and what is
// left on disk. Only files this write created are removed.
struct InjectedCase {
  std::string name;
  SaveStep step;
  std::string expected;  // {save}, {backup}, {temp}; empty: success
  bool backup_left;
  bool save_is_new;
};

const std::vector<InjectedCase> kInjected = {
    {"CopyingTheBackup", SaveStep::BackupCreated, "could not open save archive {backup}: Input/output error", false,
     false},
    {"OpeningTheSave", SaveStep::BackupWritten, "could not open save archive {save}: Input/output error", true, false},
    {"WritingTheArchive", SaveStep::TemporaryCreated, "could not write {temp}: Input/output error", true, false},
    {"WritingTheRest", SaveStep::TemporaryPartlyWritten, "could not write {temp}: Input/output error", true, false},
    {"Renaming", SaveStep::TemporaryWritten, "could not open save archive {save}: Input/output error", true, false},
    // The save is already replaced: the write succeeded, and the failure to
    // make the rename durable comes with the success (SaveWriterWarnings).
    {"FlushingTheFolder", SaveStep::Renamed, "", true, true},
    {"AfterTheLastStep", SaveStep::FolderSynced, "", true, true},
};

class SaveWriterInjectedFailures : public ::testing::TestWithParam<InjectedCase> {};

std::string fill_paths(std::string text, const SaveFixture& f, const fs::path& temp) {
  const std::pair<std::string, fs::path> names[] = {{"{save}", f.save}, {"{backup}", f.backup()}, {"{temp}", temp}};
  for (const auto& [key, path] : names) {
    if (auto at = text.find(key); at != std::string::npos) text.replace(at, key.size(), display_path(path));
  }
  return text;
}

TEST_P(SaveWriterInjectedFailures, LeaveOnlyWhatTheyShould) {
  const InjectedCase& c = GetParam();
  for (const bool leftover_temp : {false, true}) {
    SCOPED_TRACE(leftover_temp ? "temporary file there before" : "no temporary file before");
    SaveFixture f;
    if (leftover_temp) f.dir.write_file("World.save.tmp", "someone else's");
    SaveWriterHooks hooks = fixed_clock();
    fs::path temp;
    hooks.at_step = [&](SaveStep step) {
      if (step == SaveStep::TemporaryCreated) temp = only_temporary_in(f.dir.path(), "World.save");
      return step == c.step ? std::make_error_code(std::errc::io_error) : std::error_code{};
    };
    auto result = write_save(f.save, new_meta(), hooks);
    EXPECT_EQ(error_text(result), c.expected.empty() ? "<success>" : fill_paths(c.expected, f, temp));
    // Ours are removed, whenever the write ended; a file of another name is not ours to touch.
    EXPECT_EQ(f.temporaries(), std::set<std::string>{});
    EXPECT_EQ(fs::exists(f.dir.path() / "World.save.tmp"), leftover_temp);
    if (leftover_temp) {
      EXPECT_EQ(read_file(f.dir.path() / "World.save.tmp"), "someone else's");
    }
    EXPECT_EQ(fs::exists(f.backup()), c.backup_left);
    if (c.backup_left) {
      EXPECT_EQ(read_file(f.backup()), f.old_bytes);
    }
    if (c.save_is_new) {
      EXPECT_EQ(*read_archive_entry(f.save, "world_meta.xml"), kNewMeta);
    } else {
      EXPECT_EQ(read_file(f.save), f.old_bytes);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveWriterInjectedFailures, ::testing::ValuesIn(kInjected),
                         [](const auto& info) { return info.param.name; });

// --- After the rename ----------------------------------------------------------

// Once the new save has replaced the old one the write is a success, also when
// the folder cannot be flushed afterwards; that comes along as a warning.
TEST(SaveWriterWarnings, FolderThatCannotBeFlushedAfterTheRename) {
  {
    SCOPED_TRACE("injected failure");
    SaveFixture f;
    SaveWriterHooks hooks = fixed_clock();
    hooks.at_step = [](SaveStep step) {
      return step == SaveStep::Renamed ? std::make_error_code(std::errc::io_error) : std::error_code{};
    };
    auto result = write_save(f.save, new_meta(), hooks);
    ASSERT_TRUE(result.has_value()) << error_text(result);
    EXPECT_EQ(result->backup_path, f.backup());
    EXPECT_EQ(result->folder_not_flushed, "the save " + display_path(f.save) + " was written, but its folder " +
                                              display_path(f.dir.path()) +
                                              " could not be flushed to disk: Input/output error");
  }
  {
    SCOPED_TRACE("folder the user may write but not read");
    SaveInFolder f(0333);
    const std::string text = run_unprivileged([&] {
      auto result = write_save(f.save, new_meta(), fixed_clock());
      if (!result) return error_text(result);
      return result->backup_path.filename().string() + "|" + result->folder_not_flushed.value_or("<flushed>");
    });
    ::chmod(f.folder.c_str(), 0755);
    EXPECT_EQ(text, "World.save.bak-20260314T0905Z|the save " + display_path(f.save) +
                        " was written, but its folder " + display_path(f.folder) +
                        " could not be flushed to disk: Permission denied");
    EXPECT_EQ(*read_archive_entry(f.save, "world_meta.xml"), kNewMeta);
    EXPECT_EQ(read_file(f.folder / "World.save.bak-20260314T0905Z"), f.old_bytes);
    EXPECT_EQ(folder_listing(f.folder), (std::set<std::string>{"World.save", "World.save.bak-20260314T0905Z"}));
  }
}

// --- Crashes -----------------------------------------------------------------

using testing::CrashCase;
using testing::kCrashes;

class SaveWriterCrashes : public ::testing::TestWithParam<CrashCase> {};

TEST_P(SaveWriterCrashes, LeaveTheSaveWhollyOldOrWhollyNew) {
  const CrashCase& c = GetParam();
  SaveFixture f;
  const std::vector<EntryReplacement> replacements = {{"world.xml", sample_text(200000, 3)}, {"world_meta.xml", kNewMeta}};
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    SaveWriterHooks hooks = fixed_clock();
    hooks.at_step = [&](SaveStep step) -> std::error_code {
      if (step == c.step) std::abort();
      return {};
    };
    (void)write_save(f.save, replacements, hooks);
    ::_exit(0);  // not reached when the step is passed
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << "the child did not reach the step";

  if (c.save_is_new) {
    EXPECT_EQ(*read_archive_entry(f.save, "world.xml"), replacements[0].bytes);
    EXPECT_EQ(*read_archive_entry(f.save, "world_meta.xml"), kNewMeta);
    EXPECT_EQ(*read_archive_entry(f.save, "terrain.dat"), f.terrain);
  } else {
    EXPECT_EQ(read_file(f.save), f.old_bytes);
    EXPECT_EQ(*read_archive_entry(f.save, "world.xml"), f.world);
  }
  // A backup name only ever names a whole copy.
  ASSERT_EQ(fs::exists(f.backup()), c.backup_complete);
  if (c.backup_complete) {
    EXPECT_EQ(read_file(f.backup()), f.old_bytes);
  }
  if (c.step == SaveStep::TemporaryPartlyWritten) {
    // Stopped half way: the temporary file is there, and not a whole archive.
    const fs::path temp = only_temporary_in(f.dir.path(), "World.save");
    ASSERT_FALSE(temp.empty());
    EXPECT_GT(read_file(temp).size(), 0u);
    EXPECT_FALSE(read_archive_entry(temp, "world.xml").has_value());
  }

  // The next write after a crash succeeds, keeps the crashed write's backup and
  // clears the crashed write's temporary files.
  auto again = write_save(f.save, new_meta(), fixed_clock());
  ASSERT_TRUE(again.has_value()) << error_text(again);
  EXPECT_EQ(again->backup_path, c.backup_complete ? fs::path(f.backup().string() + "-2") : f.backup());
  EXPECT_EQ(f.temporaries(), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveWriterCrashes, ::testing::ValuesIn(kCrashes),
                         [](const auto& info) { return info.param.name; });

// A process that ends at once, as the fatal path ends it, runs no destructor:
// what it calls on its way out removes the write's temporary files, and only
// those, wherever the write was.
class SaveWriterEndedProcesses : public ::testing::TestWithParam<CrashCase> {};

TEST_P(SaveWriterEndedProcesses, LeaveNoTemporaryFile) {
  const CrashCase& c = GetParam();
  SaveFixture f;
  const std::vector<EntryReplacement> replacements = {{"world.xml", sample_text(200000, 3)}, {"world_meta.xml", kNewMeta}};
  const pid_t child = testing::fork_for_a_crash();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SaveWriterHooks hooks = fixed_clock();
    hooks.at_step = [&](SaveStep step) -> std::error_code {
      if (step == c.step) {
        remove_unfinished_temporaries();
        std::_Exit(7);
      }
      return {};
    };
    (void)write_save(f.save, replacements, hooks);
    std::_Exit(0);  // not reached when the step is passed
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << "the child did not reach the step";

  EXPECT_EQ(f.temporaries(), std::set<std::string>{});
  if (c.save_is_new) {
    EXPECT_EQ(*read_archive_entry(f.save, "world.xml"), replacements[0].bytes);
  } else {
    EXPECT_EQ(read_file(f.save), f.old_bytes);
  }
  ASSERT_EQ(fs::exists(f.backup()), c.backup_complete);
  if (c.backup_complete) {
    EXPECT_EQ(read_file(f.backup()), f.old_bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveWriterEndedProcesses, ::testing::ValuesIn(kCrashes),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace stationeers
