#include "archive/entry_read_ahead.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>  // getpriority, setpriority
#include <unistd.h>        // gettid

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "archive/zip_archive.hpp"
#include "support/save_zip.hpp"
#include "support/temp_dir.hpp"

namespace stationeers::detail {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The ids of this process's threads now.
std::set<pid_t> thread_ids() {
  std::set<pid_t> ids;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) ids.insert(std::stoi(task.path().filename()));
  return ids;
}

// Some 14 kB: several pieces of every ring but the largest, and few enough
// bytes for a ring of one byte to hand over one at a time.
std::string numbers_text() {
  std::string text;
  for (int i = 0; i < 3'000; ++i) text += std::to_string(i * 7919 % 10007) + ' ';
  return text;
}

struct Ring {
  std::size_t piece;
  std::size_t pieces;
};

// Rings down to one byte in one piece, so that the reader and the inflater
// meet at every byte, and reads smaller and larger than their pieces.
struct Shape {
  Ring ring;
  std::size_t read;
};
constexpr Shape kShapes[] = {
    {{1, 1}, 4093},
    {{7, 3}, 1},
    {{7, 3}, std::size_t{1} << 20},
    {{4093, 2}, 1000},
    {{4093, 2}, 4093},
    {{kReadAheadPiece, kReadAheadPieces}, 1},
    {{kReadAheadPiece, kReadAheadPieces}, std::size_t{1} << 20},
};
constexpr Ring kRings[] = {{1, 1}, {7, 3}, {4093, 2}, {kReadAheadPiece, kReadAheadPieces}};

// What the reader gets through a ring: the bytes, and the failure text at the end.
struct ReadBack {
  std::string bytes;
  std::optional<std::string> failure;
};

std::optional<std::string> text_of(const std::optional<EntryError>& failure) {
  if (!failure) return std::nullopt;
  return to_string(*failure);
}

// The entry read in place, without a thread. How many bytes come before a
// failure depends on the sizes of the reads; the failure itself does not.
ReadBack read_in_place(ZipArchive& zip, std::uint64_t limit) {
  auto stream = zip.open_entry("world.xml", limit);
  if (!stream) return {{}, "open: " + stream.error().message};
  ReadBack back;
  std::string buffer(4093, '\0');
  while (const std::size_t n = stream->read(buffer.data(), buffer.size())) back.bytes.append(buffer, 0, n);
  back.failure = text_of(stream->failure());
  return back;
}

ReadBack read_back(ZipArchive& zip, std::uint64_t limit, Ring ring, std::size_t read_size) {
  auto stream = zip.open_entry("world.xml", limit);
  if (!stream) return {{}, "open: " + stream.error().message};
  EntryReadAhead ahead(*stream, ring.piece, ring.pieces);
  ReadBack back;
  std::string buffer(read_size, '\0');
  while (const std::size_t n = ahead.read(buffer.data(), buffer.size())) back.bytes.append(buffer, 0, n);
  EXPECT_EQ(ahead.read(buffer.data(), buffer.size()), 0u) << "the end repeats";
  back.failure = text_of(ahead.failure());
  return back;
}

// Read ahead, an entry gives what a whole read of it gives, as reading it in
// place does: its bytes, or the whole read's failure text once the reads end,
// with no more bytes than the limit before it.
TEST(EntryReadAhead, ReadsAsAWholeRead) {
  TempDir dir;
  const std::string text = numbers_text();
  std::string checksum = testing::make_save_zip({{"world.xml", text, testing::ZipMethod::Stored}});
  testing::corrupt_entry_data(checksum, "world.xml", text.size() - 1);
  std::string data = testing::make_save_zip({{"world.xml", text}});
  testing::corrupt_entry_data(data, "world.xml", 2000);
  struct Row {
    const char* name;
    std::string archive;
    std::uint64_t limit;
  };
  const Row rows[] = {
      {"whole", testing::make_save_zip({{"world.xml", text}}), max_entry_bytes},
      {"empty", testing::make_save_zip({{"world.xml", ""}}), max_entry_bytes},
      {"exactly the limit", testing::make_save_zip({{"world.xml", text}}), text.size()},
      {"one byte over the limit", testing::make_save_zip({{"world.xml", text}}), text.size() - 1},
      {"far over the limit", testing::make_save_zip({{"world.xml", text}}), 1000},
      {"checksum at the end", checksum, max_entry_bytes},
      {"damaged deflate data", data, max_entry_bytes},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path path = testing::write_bytes(dir.path() / "World.save", row.archive);
    auto zip = ZipArchive::open(path);
    ASSERT_TRUE(zip.has_value()) << zip.error().message;
    auto whole = zip->read("world.xml", row.limit);
    const ReadBack in_place = read_in_place(*zip, row.limit);
    for (const Shape shape : kShapes) {
      SCOPED_TRACE("ring " + std::to_string(shape.ring.pieces) + " x " + std::to_string(shape.ring.piece) +
                   ", reads of " + std::to_string(shape.read));
      const ReadBack back = read_back(*zip, row.limit, shape.ring, shape.read);
      EXPECT_EQ(back.failure, in_place.failure);
      if (whole) {
        EXPECT_FALSE(back.failure.has_value()) << *back.failure;
        EXPECT_EQ(back.bytes, *whole);
      } else {
        ASSERT_TRUE(back.failure.has_value());
        EXPECT_EQ(*back.failure, whole.error().message);
        EXPECT_LE(back.bytes.size(), row.limit);
      }
    }
  }
}

// A reader that stops early drains the rest: a failure further on is met
// there, as a whole read meets it; a sound entry drains without one.
TEST(EntryReadAhead, DrainMeetsAFailureFurtherOn) {
  TempDir dir;
  const std::string text = numbers_text();
  std::string damaged = testing::make_save_zip({{"world.xml", text, testing::ZipMethod::Stored}});
  testing::corrupt_entry_data(damaged, "world.xml", text.size() - 1);
  for (const bool is_damaged : {false, true}) {
    SCOPED_TRACE(is_damaged ? "damaged" : "sound");
    const fs::path path = testing::write_bytes(
        dir.path() / "World.save", is_damaged ? damaged : testing::make_save_zip({{"world.xml", text}}));
    auto zip = ZipArchive::open(path);
    ASSERT_TRUE(zip.has_value()) << zip.error().message;
    auto whole = zip->read("world.xml");
    for (const Ring ring : kRings) {
      SCOPED_TRACE("ring " + std::to_string(ring.pieces) + " x " + std::to_string(ring.piece));
      auto stream = zip->open_entry("world.xml");
      ASSERT_TRUE(stream.has_value()) << stream.error().message;
      EntryReadAhead ahead(*stream, ring.piece, ring.pieces);
      char first[10];
      ASSERT_GT(ahead.read(first, sizeof first), 0u);
      ahead.drain();
      EXPECT_EQ(ahead.read(first, sizeof first), 0u) << "nothing is left after draining";
      if (whole) {
        EXPECT_FALSE(ahead.failure().has_value()) << to_string(*ahead.failure());
      } else {
        ASSERT_TRUE(ahead.failure().has_value());
        EXPECT_EQ(to_string(*ahead.failure()), whole.error().message);
      }
    }
  }
}

// A reader that stops early, at any point, leaves no inflater running: the
// object stops and joins it, even while the ring is full and it waits.
TEST(EntryReadAhead, StoppingEarlyLeavesNoThread) {
  TempDir dir;
  const fs::path path = testing::write_save_zip(dir.path() / "World.save", {{"world.xml", numbers_text()}});
  auto zip = ZipArchive::open(path);
  ASSERT_TRUE(zip.has_value()) << zip.error().message;
  const std::set<pid_t> before = thread_ids();
  for (const std::size_t taken : {std::size_t{0}, std::size_t{1}, std::size_t{10'000}}) {
    SCOPED_TRACE(taken);
    auto stream = zip->open_entry("world.xml");
    ASSERT_TRUE(stream.has_value()) << stream.error().message;
    {
      EntryReadAhead ahead(*stream, 64, 2);
      std::string buffer(taken, '\0');
      std::size_t got = 0;
      while (got < taken) {
        const std::size_t n = ahead.read(buffer.data() + got, taken - got);
        ASSERT_GT(n, 0u);
        got += n;
      }
    }
    EXPECT_EQ(thread_ids(), before);
  }
}

// The inflater of a command never runs ahead of the command's own thread in
// priority: it starts at that thread's niceness.
TEST(EntryReadAhead, InflaterRunsAtTheReadersNiceness) {
  TempDir dir;
  const fs::path path = testing::write_save_zip(dir.path() / "World.save", {{"world.xml", numbers_text()}});
  auto zip = ZipArchive::open(path);
  ASSERT_TRUE(zip.has_value()) << zip.error().message;
  // A thread of its own: a niceness once raised cannot be lowered again.
  std::thread reader([&] {
    const auto self = static_cast<id_t>(::gettid());
    ASSERT_EQ(::setpriority(PRIO_PROCESS, self, 10), 0);
    errno = 0;
    const int mine = ::getpriority(PRIO_PROCESS, self);
    ASSERT_EQ(errno, 0);
    const std::set<pid_t> before = thread_ids();
    auto stream = zip->open_entry("world.xml");
    ASSERT_TRUE(stream.has_value()) << stream.error().message;
    // A ring too small for the entry: the inflater waits for the reader.
    EntryReadAhead ahead(*stream, 16, 1);
    std::set<pid_t> started;
    for (const pid_t id : thread_ids()) {
      if (!before.contains(id)) started.insert(id);
    }
    ASSERT_EQ(started.size(), 1u);
    errno = 0;
    const int inflater = ::getpriority(PRIO_PROCESS, static_cast<id_t>(*started.begin()));
    ASSERT_EQ(errno, 0);
    EXPECT_EQ(inflater, mine);
  });
  reader.join();
}

}  // namespace
}  // namespace stationeers::detail
