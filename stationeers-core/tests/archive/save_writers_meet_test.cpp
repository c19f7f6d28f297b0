// Writes that meet other writers: our own second process, and the game
// saving while we do. The save must always be a whole archive that holds
// exactly what the write that said so wrote, and every answer must be true.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>      // flock
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "stationeers/archive/save_archive.hpp"
#include "stationeers/archive/save_identity.hpp"
#include "stationeers/archive/save_writer.hpp"
#include "stationeers/paths.hpp"
#include "support/crash_cases.hpp"
#include "support/loaded_save.hpp"
#include "support/save_zip.hpp"
#include "support/temp_dir.hpp"
#include "support/write_leftovers.hpp"

namespace stationeers {
namespace {

namespace fs = std::filesystem;
using testing::changed_text;
using testing::edit_by;
using testing::fixed_clock;
using testing::folder_listing;
using testing::kStamp;
using testing::LoadedFixture;
using testing::meta_of;
using testing::read_file;
using testing::TempDir;
using testing::text_of;
using testing::ZipMethod;

// --- Our own writers ---------------------------------------------------------

// Two writers of one loaded save at once, as separate processes or threads,
// released together or one after the other holds the lock. Exactly one says
// ok; the save then holds its edit and the untouched entries, and the other
// says why it wrote nothing.
enum class Start { Together, FirstHoldsTheLock, SecondHoldsTheLock };

struct Race {
  std::string first;
  std::string second;
};

// Runs `body(who)` for "A" and "B" in two children, started as `start` says, and gives their answers.
Race race_in_processes(const LoadedFixture& f, Start start) {
  const SaveOnDisk save = f.loaded();
  int go[2];
  int held[2];
  if (::pipe(go) != 0 || ::pipe(held) != 0) return {"<no pipe>", "<no pipe>"};
  auto child = [&](const std::string& who, bool holds) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::close(go[1]);
    ::close(held[0]);
    char byte = 0;
    if (!holds) (void)::read(go[0], &byte, 1);
    SaveWriterHooks hooks = fixed_clock();
    hooks.at_step = [&](SaveStep step) {
      // The holder tells the parent it has the lock, then waits to be let go.
      if (holds && step == SaveStep::BackupWritten) {
        (void)::write(held[1], "h", 1);
        (void)::read(go[0], &byte, 1);
      }
      return std::error_code{};
    };
    const std::string text = text_of(write_save(save, edit_by(who), hooks));
    testing::write_bytes(f.dir.path() / ("answer-" + who), text);
    ::_exit(0);
  };
  const pid_t a = child("A", start == Start::FirstHoldsTheLock);
  char byte = 0;
  if (start == Start::FirstHoldsTheLock) (void)::read(held[0], &byte, 1);
  const pid_t b = child("B", start == Start::SecondHoldsTheLock);
  if (start == Start::SecondHoldsTheLock) (void)::read(held[0], &byte, 1);
  ::close(go[1]);  // lets both go
  ::close(go[0]);
  ::close(held[0]);
  ::close(held[1]);
  int status = 0;
  ::waitpid(a, &status, 0);
  ::waitpid(b, &status, 0);
  Race race{read_file(f.dir.path() / "answer-A"), read_file(f.dir.path() / "answer-B")};
  fs::remove(f.dir.path() / "answer-A");
  fs::remove(f.dir.path() / "answer-B");
  return race;
}

Race race_in_threads(const LoadedFixture& f) {
  const SaveOnDisk save = f.loaded();
  Race race;
  std::atomic<int> ready{0};
  auto body = [&](const std::string& who, std::string& answer) {
    ++ready;
    while (ready.load() < 2) std::this_thread::yield();
    answer = text_of(write_save(save, edit_by(who), fixed_clock()));
  };
  std::thread a(body, "A", std::ref(race.first));
  std::thread b(body, "B", std::ref(race.second));
  a.join();
  b.join();
  return race;
}

void expect_one_winner(const LoadedFixture& f, const Race& race) {
  const bool a_won = race.first == "ok";
  const bool b_won = race.second == "ok";
  ASSERT_NE(a_won, b_won) << "A: " << race.first << "\nB: " << race.second;
  const std::string& lost = a_won ? race.second : race.first;
  EXPECT_TRUE(lost == changed_text(f.save) || lost == "another program is saving " + display_path(f.save)) << lost;
  // A whole archive holding the winner's edit and every other entry.
  EXPECT_EQ(*read_archive_entry(f.save, "world_meta.xml"), meta_of(a_won ? "A" : "B"));
  EXPECT_EQ(*read_archive_entry(f.save, "world.xml"), f.world);
  // The loser wrote nothing: one backup, of the save as it was.
  EXPECT_EQ(folder_listing(f.dir.path()), (std::set<std::string>{f.name, f.backup().filename().string()}));
  EXPECT_EQ(read_file(f.backup()), f.old_bytes);
}

TEST(SaveWritersMeet, TwoWritersOfOneLoadedSave) {
  const struct {
    std::string name;
    Start start;
    int rounds;
  } rows[] = {
      {"ProcessesTogether", Start::Together, 12},
      {"FirstProcessHoldsTheLock", Start::FirstHoldsTheLock, 3},
      {"SecondProcessHoldsTheLock", Start::SecondHoldsTheLock, 3},
  };
  for (const auto& row : rows) {
    for (int round = 0; round < row.rounds; ++round) {
      SCOPED_TRACE(row.name + " round " + std::to_string(round));
      LoadedFixture f;
      const Race race = race_in_processes(f, row.start);
      expect_one_winner(f, race);
      if (row.start == Start::FirstHoldsTheLock) {
        EXPECT_EQ(race.first, "ok");
      }
      if (row.start == Start::SecondHoldsTheLock) {
        EXPECT_EQ(race.second, "ok");
      }
    }
  }
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("threads round " + std::to_string(round));
    LoadedFixture f;
    expect_one_winner(f, race_in_threads(f));
  }
}

// A lock that another program holds past the wait: nothing is written, and
// once it lets go the same write goes through.
TEST(SaveWritersMeet, LockHeldByAnotherProgram) {
  LoadedFixture f;
  const int holder = ::open(f.save.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  SaveWriterHooks hooks = fixed_clock();
  hooks.lock_wait = std::chrono::milliseconds(50);
  EXPECT_EQ(text_of(write_save(f.loaded(), edit_by("A"), hooks)), "another program is saving " + display_path(f.save));
  EXPECT_EQ(folder_listing(f.dir.path()), std::set<std::string>{f.name});
  EXPECT_EQ(read_file(f.save), f.old_bytes);
  ::close(holder);
  EXPECT_EQ(text_of(write_save(f.loaded(), edit_by("A"), hooks)), "ok");
}

// --- The game saving -----------------------------------------------------------

// The game saves by a rename over the path or by rewriting the file in place,
// before our write starts or while it runs. Our write then fails with the
// changed text, keeps the game's save and leaves nothing of its own.
struct GameCase {
  std::string name;
  std::optional<SaveStep> during;  // nothing: between the load and the write
  bool in_place;
};

const std::vector<GameCase> kGameCases = {
    {"RenameAfterTheLoad", std::nullopt, false},
    {"RewriteAfterTheLoad", std::nullopt, true},
    {"RenameBeforeOurRename", SaveStep::TemporaryWritten, false},
    {"RewriteBeforeOurRename", SaveStep::TemporaryWritten, true},
    {"RenameWhileWeCopyTheBackup", SaveStep::BackupCreated, false},
    {"RewriteWhileWeCopyTheBackup", SaveStep::BackupCreated, true},
    {"RewriteBeforeWeReadTheEntries", SaveStep::TemporaryCreated, true},
    {"RewriteWhileWeWriteTheArchive", SaveStep::TemporaryPartlyWritten, true},
};

class SaveWritersMeetTheGame : public ::testing::TestWithParam<GameCase> {};

TEST_P(SaveWritersMeetTheGame, KeepsTheGamesSave) {
  const GameCase& c = GetParam();
  LoadedFixture f;
  const SaveOnDisk loaded = f.loaded();
  const std::string games =
      testing::make_save_zip({{"world.xml", "<game's own/>"}, {"world_meta.xml", meta_of("game, later")}});
  auto game_saves = [&] {
    if (c.in_place) {
      testing::write_bytes(f.save, games);
      // A later time, also where the clock's tick is coarse.
      const timespec later[2] = {{0, UTIME_OMIT}, {2'000'000'000, 0}};
      ::utimensat(AT_FDCWD, f.save.c_str(), later, 0);
    } else {
      testing::write_bytes(f.dir.path() / "game.tmp", games);
      fs::rename(f.dir.path() / "game.tmp", f.save);
    }
  };
  SaveWriterHooks hooks = fixed_clock();
  if (c.during) {
    hooks.at_step = [&](SaveStep step) {
      if (step == *c.during) game_saves();
      return std::error_code{};
    };
  } else {
    game_saves();
  }
  EXPECT_EQ(text_of(write_save(loaded, edit_by("us"), hooks)), changed_text(f.save));
  EXPECT_EQ(read_file(f.save), games);
  EXPECT_EQ(folder_listing(f.dir.path()), std::set<std::string>{f.name});
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveWritersMeetTheGame, ::testing::ValuesIn(kGameCases),
                         [](const auto& info) { return info.param.name; });

// The game saves at the very instant our archive takes the save's place:
// between our last check and the exchange of the two names. Its save is the
// save afterwards (or, deleted, stays deleted), nothing of ours is left, and
// the answer says the save changed.
TEST(SaveWritersMeet, TheGameSavingAtTheLastInstantKeepsItsSave) {
  enum class Game { RenamesOver, RewritesInPlace, Deletes };
  const struct {
    const char* name;
    Game game;
  } rows[] = {{"renames over", Game::RenamesOver}, {"rewrites in place", Game::RewritesInPlace}, {"deletes", Game::Deletes}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    LoadedFixture f;
    const std::string games =
        testing::make_save_zip({{"world.xml", "<game's own/>"}, {"world_meta.xml", meta_of("game, later")}});
    SaveWriterHooks hooks = fixed_clock();
    hooks.io_fault = [&](SaveIoCall call) {
      if (call != SaveIoCall::Rename) return 0;
      switch (row.game) {
        case Game::RenamesOver:
          testing::write_bytes(f.dir.path() / "game.tmp", games);
          fs::rename(f.dir.path() / "game.tmp", f.save);
          break;
        case Game::RewritesInPlace: {
          testing::write_bytes(f.save, games);
          const timespec later[2] = {{0, UTIME_OMIT}, {2'000'000'000, 0}};
          ::utimensat(AT_FDCWD, f.save.c_str(), later, 0);
          break;
        }
        case Game::Deletes:
          fs::remove(f.save);
          break;
      }
      return 0;
    };
    EXPECT_EQ(text_of(write_save(f.loaded(), edit_by("us"), hooks)), changed_text(f.save));
    if (row.game == Game::Deletes) {
      EXPECT_EQ(folder_listing(f.dir.path()), std::set<std::string>{});
    } else {
      EXPECT_EQ(read_file(f.save), games);
      EXPECT_EQ(folder_listing(f.dir.path()), std::set<std::string>{f.name});
    }
  }
}

// The call that puts the archive in place fails: before it took effect, the
// save is as it was and the answer says so; after (the change made, the
// failure reported all the same), the new save is there and the answer is a
// success that carries the failure. Where the file system cannot exchange two
// names, a plain rename does the same work.
TEST(SaveWritersMeet, AFailingReplaceIsAnsweredWithWhatIsOnDisk) {
  const struct {
    const char* name;
    SaveIoCall call;
    int error;
    bool new_save;
  } rows[] = {
      {"fails before it is made", SaveIoCall::Rename, EIO, false},
      {"fails after it was made", SaveIoCall::RenameResult, EIO, true},
      {"no exchange on this file system", SaveIoCall::Rename, EINVAL, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    LoadedFixture f;
    SaveWriterHooks hooks = fixed_clock();
    int asked = 0;
    hooks.io_fault = [&](SaveIoCall call) { return call == row.call && ++asked == 1 ? row.error : 0; };
    auto written = write_save(f.loaded(), edit_by("us"), hooks);
    EXPECT_TRUE(f.temporaries().empty());
    EXPECT_EQ(read_file(f.backup()), f.old_bytes);
    if (!row.new_save) {
      ASSERT_FALSE(written.has_value());
      EXPECT_EQ(to_string(written.error()), "could not put the new archive in the place of " + display_path(f.save) +
                                                ", so the save was left as it was: Input/output error");
      EXPECT_EQ(read_file(f.save), f.old_bytes);
      continue;
    }
    ASSERT_TRUE(written.has_value()) << text_of(written);
    EXPECT_EQ(*read_archive_entry(f.save, "world_meta.xml"), meta_of("us"));
    EXPECT_EQ(*read_archive_entry(f.save, "world.xml"), f.world);
    EXPECT_EQ(written->identity, read_save_identity(f.save));
    if (row.call == SaveIoCall::RenameResult) {
      EXPECT_EQ(written->replace_reported,
                "the save " + display_path(f.save) + " was written, but putting it in place reported: Input/output error");
    } else {
      EXPECT_EQ(written->replace_reported, std::nullopt);
    }
    // The next write of the same load checks the file this one wrote.
    const SaveOnDisk next(f.save, f.save, written->identity);
    EXPECT_EQ(text_of(write_save(next, edit_by("again"), fixed_clock())), "ok");
  }
}

// Another of our writers, not the game, changed the save: the answer says so.
// One waited for the other's lock and found the save replaced once it had it;
// one started while the other was finishing, its new archive in place.
TEST(SaveWritersMeet, AnotherOfOurWritersIsToldFromTheGame) {
  const std::string busy_text = "another program is saving ";
  {
    SCOPED_TRACE("waited for the lock");
    LoadedFixture f;
    const SaveOnDisk loaded = f.loaded();
    std::string second;
    std::atomic<bool> waiting{false};
    std::thread other;
    SaveWriterHooks first = fixed_clock();
    first.at_step = [&](SaveStep step) {
      if (step == SaveStep::BackupWritten) {
        other = std::thread([&] {
          SaveWriterHooks hooks = fixed_clock();
          hooks.lock_wait = std::chrono::seconds(30);
          hooks.waiting_for_lock = [&] { waiting = true; };
          second = text_of(write_save(loaded, edit_by("second"), hooks));
        });
        while (!waiting) std::this_thread::yield();
      }
      return std::error_code{};
    };
    EXPECT_EQ(text_of(write_save(loaded, edit_by("first"), first)), "ok");
    other.join();
    EXPECT_EQ(second, busy_text + display_path(f.save));
    EXPECT_EQ(*read_archive_entry(f.save, "world_meta.xml"), meta_of("first"));
  }
  {
    SCOPED_TRACE("started as the other finished");
    LoadedFixture f;
    const SaveOnDisk loaded = f.loaded();
    std::string second;
    SaveWriterHooks first = fixed_clock();
    first.at_step = [&](SaveStep step) {
      if (step == SaveStep::Renamed) second = text_of(write_save(loaded, edit_by("second"), fixed_clock()));
      return std::error_code{};
    };
    EXPECT_EQ(text_of(write_save(loaded, edit_by("first"), first)), "ok");
    EXPECT_EQ(second, busy_text + display_path(f.save));
    EXPECT_EQ(*read_archive_entry(f.save, "world_meta.xml"), meta_of("first"));
    EXPECT_EQ(f.temporaries(), std::set<std::string>{});
  }
}

// SIGTERM, SIGINT or SIGHUP during a save end the process as they would, and
// remove what the write had made; the save is wholly old. At the instant the
// new archive takes the save's place, the signal waits until that is settled:
// the save is then wholly new, with its backup.
TEST(SaveWritersMeet, TerminationSignalsLeaveNoTemporaryAndAWholeSave) {
  struct Row {
    const char* name;
    int signal;
    std::optional<SaveStep> step;  // nothing: at the exchange
  };
  const Row rows[] = {
      {"SIGTERM while the archive is written", SIGTERM, SaveStep::TemporaryPartlyWritten},
      {"SIGINT while the archive is written", SIGINT, SaveStep::TemporaryPartlyWritten},
      {"SIGHUP while the archive is written", SIGHUP, SaveStep::TemporaryPartlyWritten},
      {"SIGTERM while the backup is copied", SIGTERM, SaveStep::BackupCreated},
      {"SIGTERM at the exchange", SIGTERM, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LoadedFixture f;
    const SaveOnDisk loaded = f.loaded();
    const pid_t child = testing::fork_for_a_crash();
    ASSERT_GE(child, 0);
    if (child == 0) {
      struct sigaction action {};
      action.sa_handler = [](int signal) { end_process_for_signal(signal); };
      ::sigemptyset(&action.sa_mask);
      ::sigaction(row.signal, &action, nullptr);
      SaveWriterHooks hooks = fixed_clock();
      hooks.at_step = [&](SaveStep step) {
        if (row.step == step) ::raise(row.signal);
        return std::error_code{};
      };
      hooks.io_fault = [&](SaveIoCall call) {
        if (!row.step && call == SaveIoCall::Rename) ::raise(row.signal);
        return 0;
      };
      (void)write_save(loaded, edit_by("signalled"), hooks);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.signal) << status;
    EXPECT_EQ(f.temporaries(), std::set<std::string>{});
    if (row.step) {
      EXPECT_EQ(read_file(f.save), f.old_bytes);
      // A backup name, once given, names a whole copy.
      if (row.step == SaveStep::BackupCreated) {
        EXPECT_FALSE(fs::exists(f.backup()));
      } else {
        EXPECT_EQ(read_file(f.backup()), f.old_bytes);
      }
    } else {
      EXPECT_EQ(*read_archive_entry(f.save, "world_meta.xml"), meta_of("signalled"));
      EXPECT_EQ(read_file(f.backup()), f.old_bytes);
    }
  }
}

// After a write the loaded identity is the new file's: the next write of the
// same load goes through, and the old identity no longer does.
TEST(SaveWritersMeet, IdentityOfTheWrittenSave) {
  LoadedFixture f;
  const SaveOnDisk first = f.loaded();
  auto written = write_save(first, edit_by("one"), fixed_clock());
  ASSERT_TRUE(written.has_value()) << text_of(written);
  ASSERT_TRUE(written->identity.has_value());
  EXPECT_EQ(written->identity, read_save_identity(f.save));
  const SaveOnDisk second(first.shown, first.file, written->identity);
  EXPECT_EQ(text_of(write_save(second, edit_by("two"), fixed_clock())), "ok");
  EXPECT_EQ(*read_archive_entry(f.save, "world_meta.xml"), meta_of("two"));
  EXPECT_EQ(text_of(write_save(second, edit_by("three"), fixed_clock())), changed_text(f.save));
}

// --- The save file itself ------------------------------------------------------

// A save that is a link: the edit reaches the file it names, and the backup
// and temporary files lie beside that file; the link stays a link.
TEST(SaveWritersMeet, SaveThatIsALink) {
  TempDir dir;
  const fs::path real = testing::write_save_zip(dir.path() / "real" / "Actual.save",
                                                {{"world.xml", "<w/>"}, {"world_meta.xml", meta_of("game")}});
  const std::string old_bytes = read_file(real);
  const fs::path link = dir.path() / "saves" / "World.save";
  fs::create_directories(link.parent_path());
  fs::create_symlink(real, link);
  for (const bool loaded : {true, false}) {
    SCOPED_TRACE(loaded ? "loaded" : "never loaded");
    std::optional<SaveOnDisk> save;
    if (loaded) {
      auto archive = SaveArchive::open(link);
      ASSERT_TRUE(archive.has_value());
      save = loaded_save(*archive);
      EXPECT_EQ(save->shown, link);
      EXPECT_EQ(save->file, real);
    } else {
      save = SaveOnDisk(link);
    }
    auto written = write_save(*save, edit_by(loaded ? "loaded" : "plain"), fixed_clock());
    ASSERT_TRUE(written.has_value()) << text_of(written);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), real);
    EXPECT_EQ(*read_archive_entry(real, "world_meta.xml"), meta_of(loaded ? "loaded" : "plain"));
    EXPECT_EQ(written->backup_path, backup_save_path(real, kStamp, loaded ? 1 : 2));
    EXPECT_EQ(folder_listing(link.parent_path()), std::set<std::string>{"World.save"});
  }
  EXPECT_EQ(read_file(backup_save_path(real, kStamp)), old_bytes);
  EXPECT_EQ(folder_listing(real.parent_path()),
            (std::set<std::string>{"Actual.save", "Actual.save.bak-" + kStamp, "Actual.save.bak-" + kStamp + "-2"}));
}

TEST(SaveWritersMeet, ReadOnlySaveIsRefused) {
  LoadedFixture f;
  ASSERT_EQ(::chmod(f.save.c_str(), 0444), 0);
  EXPECT_EQ(text_of(write_save(f.loaded(), edit_by("us"), fixed_clock())),
            display_path(f.save) + " is read-only: make it writable to save edits");
  EXPECT_EQ(read_file(f.save), f.old_bytes);
  EXPECT_EQ(folder_listing(f.dir.path()), std::set<std::string>{f.name});
}

// Every name the folder takes can be saved, twice in one minute.
TEST(SaveWritersMeet, LongNamesSaveTwiceInOneMinute) {
  for (std::size_t length = 230; length <= 255; ++length) {
    SCOPED_TRACE(length);
    LoadedFixture f(std::string(length - 5, 'n') + ".save");
    auto first = write_save(f.save, edit_by("one"), fixed_clock());
    ASSERT_TRUE(first.has_value()) << text_of(first);
    auto second = write_save(f.save, edit_by("two"), fixed_clock());
    ASSERT_TRUE(second.has_value()) << text_of(second);
    EXPECT_EQ(first->backup_path, f.backup(1));
    EXPECT_EQ(second->backup_path, f.backup(2));
    EXPECT_EQ(read_file(first->backup_path), f.old_bytes);
    EXPECT_EQ(*read_archive_entry(f.save, "world_meta.xml"), meta_of("two"));
    EXPECT_EQ(f.temporaries(), std::set<std::string>{});
  }
}

// Written as root, the new save and its backup stay the player's.
TEST(SaveWritersMeet, OwnerAndGroupAreKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  LoadedFixture f;
  ASSERT_EQ(::chown(f.save.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(f.save.c_str(), 0640), 0);
  auto written = write_save(f.loaded(), edit_by("root"), fixed_clock());
  ASSERT_TRUE(written.has_value()) << text_of(written);
  for (const fs::path& path : {f.save, written->backup_path}) {
    SCOPED_TRACE(path.filename().string());
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
  }
}

// A write killed half way through copying the backup leaves no backup name on
// a partial copy; the next write succeeds and clears the killed one's file.
TEST(SaveWritersMeet, KillWhileTheBackupIsCopied) {
  LoadedFixture f;
  // A stored entry larger than the copy's pieces, so the copy takes several writes.
  std::string big(3u << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 2654435761u >> 24);
  testing::write_save_zip(f.save, {{"world.xml", big, ZipMethod::Stored}, {"world_meta.xml", meta_of("game")}});
  const std::string old_bytes = read_file(f.save);
  const pid_t child = testing::fork_for_a_crash();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SaveWriterHooks hooks = fixed_clock();
    int writes = 0;
    hooks.io_fault = [&](SaveIoCall call) {
      if (call == SaveIoCall::Write && ++writes == 2) ::kill(::getpid(), SIGKILL);
      return 0;
    };
    (void)write_save(f.save, edit_by("killed"), hooks);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  EXPECT_EQ(read_file(f.save), old_bytes);
  EXPECT_FALSE(fs::exists(f.backup()));
  const auto left = f.temporaries();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_LT(fs::file_size(f.dir.path() / *left.begin()), old_bytes.size());

  auto again = write_save(f.save, edit_by("again"), fixed_clock());
  ASSERT_TRUE(again.has_value()) << text_of(again);
  EXPECT_EQ(again->backup_path, f.backup());
  EXPECT_EQ(read_file(f.backup()), old_bytes);
  EXPECT_EQ(folder_listing(f.dir.path()), (std::set<std::string>{f.name, f.backup().filename().string()}));
}

}  // namespace
}  // namespace stationeers
