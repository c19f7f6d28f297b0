/*
 * Reads entries out of save archives built on the spot, some sound and some damaged on purpose,
 * and checks the bytes or the failure that comes back. Two tables drive the parameterised tests,
 * one of rejected archives with their kind and text, one of contents that must return unchanged.
 * Further tests go below read_archive_entry to the ZIP layer, for the size ceiling, for recorded
 * sizes that are wrong and for reading in pieces. A SaveArchive that stays open is set against
 * calls that open the file anew while the save is replaced.
 */
#include "stationeers/archive/save_archive.hpp"

#include "archive/zip_archive.hpp"

#include <gtest/gtest.h>
#include <unistd.h>  // geteuid

#include <cstddef>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "stationeers/paths.hpp"
#include "support/save_zip.hpp"
#include "support/temp_dir.hpp"

namespace stationeers {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::ZipEntry;
using testing::ZipMethod;

// The iterator holds a descriptor of its own on the folder it lists, which is counted too. It adds
// the same to each call, so only the difference between two counts means anything.
std::size_t open_descriptor_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Fills in the first placeholder only, and returns a text without one as it is. The path goes in
// by display_path, so a name with invalid bytes is expected in the form the message shows.
std::string replace_path(std::string text, const fs::path& path) {
  const std::string placeholder = "{path}";
  auto at = text.find(placeholder);
  if (at != std::string::npos) text.replace(at, placeholder.size(), display_path(path));
  return text;
}

// The standard fixes the sequence of mt19937 for a seed, so each run gets the same bytes. They
// have no repeats worth the name, which leaves deflate nothing to shrink.
std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(rng() & 0xff);
  return bytes;
}

const std::string world_xml = "<?xml version=\"1.0\"?>\n<WorldData><Things/></WorldData>\n";

std::string with_world(ZipMethod method) { return testing::make_save_zip({{"world.xml", world_xml, method}}); }

// ---------------------------------------------------------------------------
// Rejected archives: which variant each failure takes and its exact text.

struct FailureCase {
  const char* name;
  // Puts the case's file into the folder and returns its path. The two missing-path cases return a
  // path where nothing was written.
  std::function<fs::path(const TempDir&)> make;
  const char* entry;
  SaveArchiveError::Kind kind;
  const char* text;  // "{path}" stands for the save path's display form
  friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

fs::path save_of(const TempDir& dir, std::string bytes) {
  return testing::write_bytes(dir.path() / "World.save", bytes);
}

// The cases follow the steps of a read: opening the file, seeing it as a zip, finding the entry,
// then reading its data. An entry that is listed but cannot be opened, being encrypted, of method
// 42 or with a damaged local header, counts as missing and gets the same text as a name that is
// not there. Only damage met once data is being read, or sizes that disagree, gives the Read kind.
const std::vector<FailureCase> failure_cases = {
    {"MissingPath", [](const TempDir& d) { return d.path() / "absent.save"; }, "world.xml",
     SaveArchiveError::Kind::Open, "could not open save archive {path}: No such file or directory"},
    {"MissingPathWithInvalidBytes", [](const TempDir& d) { return d.path() / "W\xff.save"; }, "world.xml",
     SaveArchiveError::Kind::Open, "could not open save archive {path}: No such file or directory"},
    {"EmptyFile", [](const TempDir& d) { return save_of(d, ""); }, "world.xml", SaveArchiveError::Kind::NotZip,
     "save archive {path} is not a valid zip: Not a zip archive"},
    {"TextFile", [](const TempDir& d) { return save_of(d, "this is not an archive\n"); }, "world.xml",
     SaveArchiveError::Kind::NotZip, "save archive {path} is not a valid zip: Not a zip archive"},
    {"TruncatedArchive",
     [](const TempDir& d) {
       std::string bytes = with_world(ZipMethod::Deflated);
       // The end record that closes a zip takes at least 22 bytes, so losing the last 10 breaks
       // it. Without that record the list of entries cannot be found, and the file no longer
       // counts as a zip.
       return save_of(d, bytes.substr(0, bytes.size() - 10));
     },
     "world.xml", SaveArchiveError::Kind::NotZip, "save archive {path} is not a valid zip: Not a zip archive"},
    {"AbsentEntry",
     [](const TempDir& d) { return save_of(d, testing::make_save_zip({{"terrain.dat", "T"}})); }, "world.xml",
     SaveArchiveError::Kind::EntryMissing, "save archive {path} does not contain world.xml"},
    {"WrongCaseName",
     [](const TempDir& d) { return save_of(d, testing::make_save_zip({{"World.xml", world_xml}})); }, "world.xml",
     SaveArchiveError::Kind::EntryMissing, "save archive {path} does not contain world.xml"},
    {"NameInsideFolder",
     [](const TempDir& d) { return save_of(d, testing::make_save_zip({{"saves/world.xml", world_xml}})); },
     "world.xml", SaveArchiveError::Kind::EntryMissing, "save archive {path} does not contain world.xml"},
    {"UnknownMethod",
     [](const TempDir& d) {
       std::string bytes = with_world(ZipMethod::Stored);
       testing::set_entry_method(bytes, "world.xml", 42);
       return save_of(d, bytes);
     },
     "world.xml", SaveArchiveError::Kind::EntryMissing, "save archive {path} does not contain world.xml"},
    {"EncryptedEntry",
     [](const TempDir& d) {
       std::string bytes = with_world(ZipMethod::Deflated);
       testing::mark_entry_encrypted(bytes, "world.xml");
       return save_of(d, bytes);
     },
     "world.xml", SaveArchiveError::Kind::EntryMissing, "save archive {path} does not contain world.xml"},
    {"DamagedLocalHeader",
     [](const TempDir& d) {
       std::string bytes = with_world(ZipMethod::Deflated);
       testing::damage_local_header(bytes, "world.xml");
       return save_of(d, bytes);
     },
     "world.xml", SaveArchiveError::Kind::EntryMissing, "save archive {path} does not contain world.xml"},
    {"CorruptedStoredEntry",
     [](const TempDir& d) {
       std::string bytes = with_world(ZipMethod::Stored);
       // Stored data has no structure that could break, so the change is noticed only when the
       // checksum is compared at the end.
       testing::corrupt_entry_data(bytes, "world.xml");
       return save_of(d, bytes);
     },
     "world.xml", SaveArchiveError::Kind::Read, "could not read world.xml from {path}: CRC error"},
    {"CorruptedDeflateStream",
     [](const TempDir& d) {
       std::string bytes = testing::make_save_zip({{"world.xml", std::string(4096, 'a')}});
       // Here the damage hits the compressed stream itself, so zlib reports it and not the
       // checksum, as it does in the stored case above.
       testing::corrupt_entry_data(bytes, "world.xml");
       return save_of(d, bytes);
     },
     "world.xml", SaveArchiveError::Kind::Read, "could not read world.xml from {path}: Zlib error: data error"},
    {"HugeDeclaredSizeStored",
     [](const TempDir& d) {
       std::string bytes = with_world(ZipMethod::Stored);
       // A stored entry takes as many bytes in the archive as its data has, so a size of
       // 4,294,967,280 contradicts the archive itself. The same size on a deflated entry is no
       // error, as RecordedSizeOnlyGuidesTheReservation shows.
       testing::set_declared_size(bytes, "world.xml", 0xFFFFFFF0u);
       return save_of(d, bytes);
     },
     "world.xml", SaveArchiveError::Kind::Read, "could not read world.xml from {path}: Zip archive inconsistent"},
};

// GoogleTest registers the cases of this fixture under Archives/SaveArchiveFailure. The plain
// tests further down can therefore use the bare name without mixing two fixtures in one suite.
class SaveArchiveFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SaveArchiveFailure, IsReportedWithItsTextAndLeavesNoFileOpen) {
  const FailureCase& c = GetParam();
  TempDir dir;
  const fs::path path = c.make(dir);
  // Counted after the file is made, so that only what read_archive_entry leaves open can change
  // the number.
  const std::size_t descriptors = open_descriptor_count();

  auto result = read_archive_entry(path, c.entry);

  // Compared before the assertions, which would end the test early, and while the result is still
  // alive: an error that kept the archive open would be counted.
  EXPECT_EQ(open_descriptor_count(), descriptors);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), c.kind);
  // The visitor is generic, so it compiles only while every alternative of the failure has a path
  // member. The path is compared as given, not in its display form.
  EXPECT_EQ(std::visit([](const auto& failure) { return failure.path; }, result.error().failure), path);
  EXPECT_EQ(to_string(result.error()), replace_path(c.text, path));
}

INSTANTIATE_TEST_SUITE_P(Archives, SaveArchiveFailure, ::testing::ValuesIn(failure_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A folder has a kind of its own and does not end up as Open or NotZip, so the text can say what
// is wrong with the path.
TEST(SaveArchiveFailure, FolderInsteadOfFileSaysSo) {
  TempDir dir;
  const fs::path folder = dir.path() / "Folder.save";
  fs::create_directories(folder);
  auto result = read_archive_entry(folder, "world.xml");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), SaveArchiveError::Kind::Folder);
  EXPECT_EQ(to_string(result.error()), folder.string() + " is a folder, not a save");
}

TEST(SaveArchiveFailure, NameIsNotCutAtANulByte) {
  TempDir dir;
  const fs::path path = save_of(dir, with_world(ZipMethod::Stored));
  // The length is given because a literal alone would end at its first NUL: 9 bytes of world.xml,
  // the NUL and 4 of .bak make 14. A lookup that passed the name on as a C string would find the
  // entry that does exist and succeed.
  auto result = read_archive_entry(path, std::string_view("world.xml\0.bak", 14));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), SaveArchiveError::Kind::EntryMissing);
}

// The archive is sound and only its mode stands in the way. The text is the one a missing path
// gets, with the system's reason in place of the other.
TEST(SaveArchiveFailure, UnreadableFileIsOpen) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  TempDir dir;
  const fs::path path = testing::write_save_zip(dir.path() / "World.save", {{"world.xml", world_xml}});
  fs::permissions(path, fs::perms::none);
  auto result = read_archive_entry(path, "world.xml");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(to_string(result.error()),
            "could not open save archive " + path.string() + ": Permission denied");
}

// ---------------------------------------------------------------------------
// Accepted archives: every byte of the entry comes back, whatever the method.

// The entry's bytes are made when the case runs, not when the program starts,
// where every test process would pay for the large ones.
struct EntryCase {
  const char* name;
  ZipMethod method;
  // A plain function pointer is enough, as the lambdas in the table capture nothing.
  std::string (*bytes)();
  friend void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }
};

// The binary case gives its length, 4 bytes and the 7 of terrain, because a string made from the
// literal alone would stop at the leading NUL and be empty. The large compressible case ends in
// other bytes than it is filled with, so a tail that is lost or made up shows.
const std::vector<EntryCase> entry_cases = {
    {"Deflated", ZipMethod::Deflated, [] { return world_xml; }},
    {"Stored", ZipMethod::Stored, [] { return world_xml; }},
    {"EmptyDeflated", ZipMethod::Deflated, [] { return std::string(); }},
    {"EmptyStored", ZipMethod::Stored, [] { return std::string(); }},
    {"BinaryWithNulBytes", ZipMethod::Stored, [] { return std::string("\0\x01\xff\0terrain", 11); }},
    {"LargeCompressible", ZipMethod::Deflated, [] { return std::string(3 << 20, 'x') + "end"; }},
    {"LargeIncompressible", ZipMethod::Deflated, [] { return random_bytes(1 << 20, 3); }},
};

class SaveArchiveEntry : public ::testing::TestWithParam<EntryCase> {};

TEST_P(SaveArchiveEntry, ComesBackByteForByte) {
  const EntryCase& c = GetParam();
  const std::string bytes = c.bytes();
  TempDir dir;
  // The entry has a neighbour on either side, so a read that picked the wrong entry or ran past
  // its end would bring back foreign bytes.
  const fs::path path = testing::write_save_zip(dir.path() / "World.save", {
                                                                               {"world_meta.xml", "<meta/>"},
                                                                               {"world.xml", bytes, c.method},
                                                                               {"terrain.dat", "TTTT"},
                                                                           });
  const std::size_t descriptors = open_descriptor_count();

  auto result = read_archive_entry(path, "world.xml");

  EXPECT_EQ(open_descriptor_count(), descriptors);
  ASSERT_TRUE(result.has_value()) << to_string(result.error());
  EXPECT_EQ(result->size(), bytes.size());
  // Compared as a bool, since a failing EXPECT_EQ would print both strings, here up to 3 MiB each.
  // The sizes are compared on their own above, to give a failure something readable.
  EXPECT_TRUE(*result == bytes);
}

INSTANTIATE_TEST_SUITE_P(Archives, SaveArchiveEntry, ::testing::ValuesIn(entry_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The recorded size is a hint for the reservation, not a promise: the entry is
// read to its end either way, and the CRC-32 decides.
TEST(SaveArchiveEntry, RecordedSizeOnlyGuidesTheReservation) {
  struct Row {
    const char* name;
    std::string bytes;
    std::uint32_t recorded;
  };
  // The recorded size errs in both directions. With 10 recorded for 300000 bytes the result has to
  // grow far beyond what was reserved, and a recorded zero must not be taken for an empty entry.
  const Row rows[] = {
      {"huge recorded size, small entry", world_xml, 0xFFFFFFF0u},
      {"small recorded size, larger entry", random_bytes(300000, 7), 10},
      {"zero recorded size", std::string(5000, 'k'), 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    std::string archive = testing::make_save_zip({{"world.xml", row.bytes}});
    testing::set_declared_size(archive, "world.xml", row.recorded);
    const fs::path path = testing::write_bytes(dir.path() / "World.save", archive);
    auto result = read_archive_entry(path, "world.xml");
    ASSERT_TRUE(result.has_value()) << to_string(result.error());
    EXPECT_TRUE(*result == row.bytes);
  }
}

// Deflated entries whose recorded sizes claim gigabytes (the ZIP reader
// checks the sizes of stored entries only) hold no more memory once read than
// their data needs; read in pieces, as the save writer reads the entries it
// keeps, they give their data and the size they claim, a claim only.
TEST(SaveArchiveEntry, OverstatedSizesHoldNoMemoryBeyondTheData) {
  TempDir dir;
  std::vector<testing::ZipEntry> entries;
  // The letter changes from one entry to the next, so an entry read in place of its neighbour is
  // noticed.
  for (int i = 0; i < 64; ++i) entries.push_back({"entry" + std::to_string(i), std::string(100, 'a' + i % 26)});
  entries.push_back({"world.xml", world_xml});
  std::string archive = testing::make_save_zip(entries);
  // Each claim is 3.75 GiB, so the 64 small entries together claim 240 GiB, and memory taken on
  // their word would not go unnoticed.
  for (int i = 0; i < 64; ++i) testing::set_declared_size(archive, "entry" + std::to_string(i), 0xF0000000u);
  testing::set_declared_size(archive, "world.xml", 0xF0000000u);
  const fs::path path = testing::write_bytes(dir.path() / "World.save", archive);

  auto zip = detail::ZipArchive::open(path);
  ASSERT_TRUE(zip.has_value()) << zip.error().message;
  auto world = zip->read("world.xml");
  ASSERT_TRUE(world.has_value()) << world.error().message;
  EXPECT_EQ(*world, world_xml);
  // The size would be right even after a huge reservation, so it is the capacity that shows how
  // much memory the result holds.
  EXPECT_LT(world->capacity(), std::size_t{1} << 20);
  ASSERT_EQ(zip->entry_count(), 65u);
  // Indexes follow the order in which the entries were added, so world.xml is the last, at 64, and
  // this loop leaves it out.
  for (std::uint64_t i = 0; i < 64; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(zip->entry_name(i), "entry" + std::to_string(i));
    // The limit of 4 GiB lies above the claimed 3.75 GiB, so the ceiling cannot be what decides
    // here.
    auto entry = zip->open_index(i, std::uint64_t{1} << 32);
    ASSERT_TRUE(entry.has_value()) << entry.error().message;
    EXPECT_EQ(entry->recorded_size, 0xF0000000u);
    // The buffer has twice the room the data needs, so a single read returns all 100 bytes and the
    // next one has to report the end. Only then does the lack of a failure say that the whole
    // entry was sound.
    std::string bytes(200, '\0');
    bytes.resize(entry->stream.read(bytes.data(), bytes.size()));
    EXPECT_EQ(entry->stream.read(bytes.data(), 1), 0u);
    EXPECT_FALSE(entry->stream.failure()) << to_string(*entry->stream.failure());
    EXPECT_EQ(bytes, entries[i].bytes);
  }
}

// Nothing may be kept between two calls: a handle or a listing left from the first would still
// give the old content for the same path.
TEST(SaveArchiveEntry, EachCallReopensTheFile) {
  TempDir dir;
  const fs::path path = dir.path() / "World.save";
  testing::write_save_zip(path, {{"world.xml", "first"}});
  ASSERT_EQ(read_archive_entry(path, "world.xml").value(), "first");
  // The save is replaced between two reads, as the save writer does.
  testing::write_save_zip(path, {{"world.xml", "second"}});
  EXPECT_EQ(read_archive_entry(path, "world.xml").value(), "second");
}

// One open serves every read of a command: entries read from it come from the
// save as it was opened, also when the save is replaced meanwhile.
TEST(SaveArchiveOpen, EveryEntryComesFromTheVersionThatWasOpened) {
  TempDir dir;
  const fs::path path = dir.path() / "World.save";
  testing::write_save_zip(path, {{"world_meta.xml", "old meta"}, {"world.xml", "old world"}});
  auto archive = SaveArchive::open(path);
  ASSERT_TRUE(archive.has_value()) << to_string(archive.error());
  EXPECT_EQ(archive->path(), path);
  EXPECT_EQ(archive->read_entry("world_meta.xml").value(), "old meta");

  // The game writes a new save beside it and renames it over the old one.
  testing::write_save_zip(dir.path() / "World.new", {{"world_meta.xml", "new meta"}, {"world.xml", "new world"}});
  // The rename only gives the path to another file; the old one lives on as long as the archive
  // has it open. world.xml was not read before this point, so its old text must come from that
  // open file and not from an earlier read.
  fs::rename(dir.path() / "World.new", path);
  EXPECT_EQ(archive->read_entry("world.xml").value(), "old world");
  const auto missing = archive->read_entry("terrain.dat");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(to_string(missing.error()),
            "save archive " + display_path(path) + " does not contain terrain.dat");
  // A call that opens the path now meets the new file, which shows that the replacement did take
  // place.
  EXPECT_EQ(read_archive_entry(path, "world.xml").value(), "new world");
}

// ---------------------------------------------------------------------------
// The ceiling on an entry's size, shown with a small ceiling.

TEST(ZipEntryCeiling, RefusesAnEntryLargerThanTheCeiling) {
  TempDir dir;
  const std::string bytes(10000, 'q');
  const fs::path path = testing::write_save_zip(dir.path() / "World.save", {{"world.xml", bytes}});

  // The ceiling itself is allowed: 10000 bytes pass a limit of 10000 and fail one of 9999, the
  // number the message then names.
  auto at_limit = detail::read_zip_entry(path, "world.xml", bytes.size());
  ASSERT_TRUE(at_limit.has_value()) << at_limit.error().message;
  EXPECT_EQ(*at_limit, bytes);

  auto over = detail::read_zip_entry(path, "world.xml", bytes.size() - 1);
  ASSERT_FALSE(over.has_value());
  // The entry is found and opened, so the refusal belongs to the reading step, not to the search
  // for the entry.
  EXPECT_EQ(over.error().step, detail::EntryReadStep::Read);
  EXPECT_EQ(over.error().message, "entry is larger than 9999 bytes");
}

TEST(ZipEntryCeiling, AlsoHoldsWhenTheRecordedSizeUnderstatesTheData) {
  TempDir dir;
  std::string archive = testing::make_save_zip({{"world.xml", std::string(1 << 20, 'z')}});
  // A recorded size of 16 is far below the ceiling of 100000, so a check of that number alone
  // would let the entry through. Only counting the bytes as they come out stops the 1 MiB of real
  // data.
  testing::set_declared_size(archive, "world.xml", 16);
  const fs::path path = testing::write_bytes(dir.path() / "World.save", archive);

  auto result = detail::read_zip_entry(path, "world.xml", 100000);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "entry is larger than 100000 bytes");
}

// An entry read in pieces gives the bytes of a whole read, or fails where a
// whole read fails with the same text.
TEST(SaveArchiveEntry, ReadInPiecesLikeAWholeRead) {
  TempDir dir;
  std::string text;
  // This makes some 98 kB of text. The largest product, 19999 * 7919, is about 158 million and
  // fits an int.
  for (int i = 0; i < 20'000; ++i) text += std::to_string(i * 7919 % 10007) + ' ';
  std::string damaged = testing::make_save_zip({{"world.xml", text, testing::ZipMethod::Stored}});
  // Only the last byte is damaged, and the entry is stored, so the reads can go through all the
  // data before the checksum fails.
  testing::corrupt_entry_data(damaged, "world.xml", text.size() - 1);
  struct Row {
    const char* name;
    std::string archive;
    std::uint64_t limit;
  };
  const Row rows[] = {
      {"whole", testing::make_save_zip({{"world.xml", text}}), detail::max_entry_bytes},
      {"exactly the limit", testing::make_save_zip({{"world.xml", text}}), text.size()},
      {"one byte over the limit", testing::make_save_zip({{"world.xml", text}}), text.size() - 1},
      {"far over the limit", testing::make_save_zip({{"world.xml", text}}), 1000},
      {"checksum at the end", damaged, detail::max_entry_bytes},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path path = testing::write_bytes(dir.path() / "World.save", row.archive);
    auto zip = detail::ZipArchive::open(path);
    ASSERT_TRUE(zip.has_value()) << zip.error().message;
    // The whole read with the same limit is the yardstick for the pieces below, for the bytes as
    // well as for the text of a failure.
    auto whole = zip->read("world.xml", row.limit);
    // The largest piece is bigger than the entry and could take it in one go, 4093 bytes need some
    // two dozen reads, and single bytes put a read boundary at each position.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{4093}, std::size_t{1} << 20}) {
      SCOPED_TRACE(piece);
      auto stream = zip->open_entry("world.xml", row.limit);
      ASSERT_TRUE(stream.has_value()) << stream.error().message;
      std::string got;
      std::string buffer(piece, '\0');
      while (const std::size_t n = stream->read(buffer.data(), buffer.size())) got.append(buffer, 0, n);
      // Asking again after the end must not start over or give more, whether the entry ended well
      // or failed.
      EXPECT_EQ(stream->read(buffer.data(), buffer.size()), 0u) << "the end repeats";
      if (whole) {
        EXPECT_FALSE(stream->failure().has_value()) << to_string(*stream->failure());
        EXPECT_EQ(got, *whole);
      } else {
        ASSERT_TRUE(stream->failure().has_value());
        EXPECT_EQ(to_string(*stream->failure()), whole.error().message);
        // Bytes may have been handed out before the failure, so their number is only bounded and
        // not fixed. What was read counts as the entry only once failure() has been asked at the
        // end.
        EXPECT_LE(got.size(), row.limit);
        // Both kinds of failure end up here, and the limit tells them apart. Limits below the size
        // of the text give EntryTooLarge with that very limit, while the damaged archive has the
        // general maximum and must fail in the ZIP reader.
        if (row.limit < text.size()) {
          EXPECT_EQ(*stream->failure(), detail::EntryError{detail::EntryTooLarge{row.limit}});
        } else {
          EXPECT_TRUE(std::holds_alternative<detail::ZipReaderError>(*stream->failure()));
        }
      }
    }
  }
}

}  // namespace
}  // namespace stationeers
