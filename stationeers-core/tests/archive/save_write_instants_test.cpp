// The instants inside one write where something else happens at once: a
// termination signal handled on another thread than the writer's, a kill
// between the exchange with the save and the exchange back, a link in the
// save's path re-pointed, a signal or a failing create right after a
// temporary is made. In each: no save of the game's is lost, no file but our
// own is deleted, no temporary is left, and the answer is true.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "archive/save_files.hpp"  // set_removal_pause_for_tests
#include "stationeers/archive/save_archive.hpp"
#include "stationeers/archive/save_writer.hpp"
#include "stationeers/paths.hpp"
#include "support/crash_cases.hpp"
#include "support/loaded_save.hpp"

namespace stationeers {
namespace {

namespace fs = std::filesystem;
using testing::changed_text;
using testing::edit_by;
using testing::fixed_clock;
using testing::folder_listing;
using testing::games_save;
using testing::kStamp;
using testing::LoadedFixture;
using testing::meta_of;
using testing::read_file;
using testing::text_of;

// The game saves as it does: a whole file written beside the save, renamed over it.
void game_saves(const LoadedFixture& f, const std::string& bytes) {
  testing::write_bytes(f.dir.path() / "game.tmp", bytes);
  fs::rename(f.dir.path() / "game.tmp", f.save);
}

void sleep_ms(long ms) {
  const timespec wait{ms / 1000, (ms % 1000) * 1'000'000};
  ::nanosleep(&wait, nullptr);
}

// Waits for `flag`, at most a few seconds, so that a write that never gets
// there fails its test rather than hanging it.
void wait_for(const std::atomic<bool>& flag) {
  for (int i = 0; i < 5000 && !flag.load(); ++i) sleep_ms(1);
}

// Runs `body` in a child process that leaves no core file, and gives the
// child's wait status (0 when it could not be started, which fails the test).
template <class Body>
int status_of_child(Body&& body) {
  const pid_t child = testing::fork_for_a_crash();
  if (child < 0) {
    ADD_FAILURE() << "no child process";
    return 0;
  }
  if (child == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  return status;
}

bool ended_by(int status, int signal) { return WIFSIGNALED(status) && WTERMSIG(status) == signal; }

// --- A signal on another thread ----------------------------------------------

std::atomic<bool> g_removal_paused{false};
std::atomic<bool> g_game_saved{false};
std::atomic<bool> g_handler_returned{false};

// A thread ending the process, descheduled between taking the archive's
// temporary for removal and removing it, for as long as the game takes to save.
void paused_until_the_game_saved() noexcept {
  g_removal_paused = true;
  for (int i = 0; i < 5000 && !g_game_saved.load(); ++i) sleep_ms(1);
}

// The handler of the program, and a word when it returns (it held the signal).
void termination_handler(int signal) {
  end_process_for_signal(signal);
  g_handler_returned = true;
}

void handle_termination_signals() {
  struct sigaction action {};
  action.sa_handler = termination_handler;
  ::sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
}

// SIGTERM reaches a thread that is not the writer's, as in the window, where
// the writer is the command worker: once while a handler begun before the
// exchange is still removing the archive's temporary when the game saves, and
// once when the exchange is under way as the game saves. The process ends by
// the signal, and the game's save is the save.
TEST(SaveWriteInstants, ASignalOnAnotherThreadAcrossTheExchangeKeepsTheGamesSave) {
  enum class When { HandlerRemovingBeforeTheWindow, WindowOpen };
  const struct {
    const char* name;
    When when;
  } rows[] = {{"a handler removing temporaries as the window opens", When::HandlerRemovingBeforeTheWindow},
              {"a handler started in the window", When::WindowOpen}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    LoadedFixture f;
    const SaveOnDisk loaded = f.loaded();
    const std::string games = games_save();
    const int status = status_of_child([&] {
      handle_termination_signals();
      // The other thread takes the signal; the writer's has it blocked.
      std::thread other([] {
        for (;;) ::pause();
      });
      sigset_t term;
      ::sigemptyset(&term);
      ::sigaddset(&term, SIGTERM);
      ::pthread_sigmask(SIG_BLOCK, &term, nullptr);
      detail::set_removal_pause_for_tests(paused_until_the_game_saved);
      SaveWriterHooks hooks = fixed_clock();
      hooks.at_step = [&](SaveStep step) {
        if (row.when == When::HandlerRemovingBeforeTheWindow && step == SaveStep::TemporaryWritten) {
          ::pthread_kill(other.native_handle(), SIGTERM);
          wait_for(g_removal_paused);
          // The game saves while the writer goes on to its exchange.
          std::thread([&] {
            sleep_ms(50);
            game_saves(f, games);
            g_game_saved = true;
          }).detach();
        }
        return std::error_code{};
      };
      hooks.io_fault = [&](SaveIoCall call) {
        if (row.when == When::WindowOpen && call == SaveIoCall::Rename) {
          game_saves(f, games);
          g_game_saved = true;
          ::pthread_kill(other.native_handle(), SIGTERM);
          wait_for(g_handler_returned);
        }
        return 0;
      };
      (void)write_save(loaded, edit_by("us"), hooks);
    });
    EXPECT_TRUE(ended_by(status, SIGTERM));
    EXPECT_EQ(read_file(f.save), games);
    EXPECT_EQ(f.temporaries(), std::set<std::string>{});
    // The process ended before its write could take the backup back: it
    // names a whole copy of the save as loaded.
    EXPECT_EQ(read_file(f.backup()), f.old_bytes);
  }
}

// --- A kill inside the last check ----------------------------------------------

// Killed right after its exchange with the save, a write leaves what came out
// of the save's place under a swap name. The next write keeps it when it may
// be the game's save (the game saved at that instant) and says where it is;
// when it is the loaded save, whose copy is the backup, it is removed.
TEST(SaveWriteInstants, AKillBetweenTheExchangeAndTheExchangeBackLosesNoSave) {
  for (const bool game_saved : {true, false}) {
    SCOPED_TRACE(game_saved ? "the game saved at the last instant" : "the loaded save came out");
    LoadedFixture f;
    const SaveOnDisk loaded = f.loaded();
    const std::string games = games_save();
    const int status = status_of_child([&] {
      SaveWriterHooks hooks = fixed_clock();
      hooks.io_fault = [&](SaveIoCall call) {
        if (call == SaveIoCall::Rename && game_saved) game_saves(f, games);
        if (call == SaveIoCall::RenameResult) ::kill(::getpid(), SIGKILL);
        return 0;
      };
      (void)write_save(loaded, edit_by("killed"), hooks);
    });
    ASSERT_TRUE(ended_by(status, SIGKILL));
    EXPECT_EQ(*read_archive_entry(f.save, "world_meta.xml"), meta_of("killed"));
    const auto swaps = testing::swaps_in(f.dir.path(), f.name);
    ASSERT_EQ(swaps.size(), 1u);
    const fs::path swap = f.dir.path() / *swaps.begin();
    EXPECT_EQ(read_file(swap), game_saved ? games : f.old_bytes);

    // The next write, of the save as it now is.
    auto next = write_save(f.loaded(), edit_by("next"), fixed_clock());
    ASSERT_TRUE(next.has_value()) << text_of(next);
    EXPECT_EQ(*read_archive_entry(f.save, "world_meta.xml"), meta_of("next"));
    if (game_saved) {
      EXPECT_EQ(read_file(swap), games);
      EXPECT_EQ(next->leftovers,
                std::vector<std::string>{"an earlier write of the save " + display_path(f.save) +
                                         " was stopped at its last instant and left " + display_path(swap) +
                                         ", which may hold the game's own save: it was kept, for you to look at "
                                         "before you delete it"});
      EXPECT_EQ(f.temporaries(), swaps);
    } else {
      EXPECT_EQ(next->leftovers, std::vector<std::string>{});
      EXPECT_EQ(f.temporaries(), std::set<std::string>{});
    }
  }
}

// --- A folder swapped under the writer -------------------------------------------

// The save is reached through a link to its folder, and the link is re-pointed
// to another folder of saves while the write runs: after the backup is named,
// or at the exchange. The answer is that the save changed; the folder the write
// began in holds the save as it was and nothing of ours, and the other folder,
// its own backup of that minute included, is untouched.
TEST(SaveWriteInstants, AFolderSwappedUnderTheWriteTouchesOnlyItsOwnFiles) {
  enum class At { BackupNamed, Exchange };
  const struct {
    const char* name;
    At at;
  } rows[] = {{"after the backup is named", At::BackupNamed}, {"at the exchange", At::Exchange}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing::TempDir dir;
    const fs::path ours = dir.path() / "A";
    const fs::path other = dir.path() / "B";
    const std::string old_bytes =
        read_file(testing::write_save_zip(ours / "World.save", {{"world.xml", "<w/>"}, {"world_meta.xml", meta_of("A")}}));
    const std::string others =
        read_file(testing::write_save_zip(other / "World.save", {{"world.xml", "<b/>"}, {"world_meta.xml", meta_of("B")}}));
    const std::string others_backup = "World.save.bak-" + kStamp;
    testing::write_bytes(other / others_backup, "the other folder's own backup");
    const fs::path link = dir.path() / "saves";
    fs::create_directory_symlink(ours, link);
    auto archive = SaveArchive::open(link / "World.save");
    ASSERT_TRUE(archive.has_value());
    const SaveOnDisk loaded = loaded_save(*archive);
    auto repoint = [&] {
      fs::create_directory_symlink(other, dir.path() / "saves.new");
      fs::rename(dir.path() / "saves.new", link);
    };
    SaveWriterHooks hooks = fixed_clock();
    hooks.at_step = [&](SaveStep step) {
      if (row.at == At::BackupNamed && step == SaveStep::BackupWritten) repoint();
      return std::error_code{};
    };
    hooks.io_fault = [&](SaveIoCall call) {
      if (row.at == At::Exchange && call == SaveIoCall::Rename) repoint();
      return 0;
    };
    EXPECT_EQ(text_of(write_save(std::move(*archive), loaded, edit_by("us"), hooks)),
              changed_text(link / "World.save"));
    EXPECT_EQ(folder_listing(ours), std::set<std::string>{"World.save"});
    EXPECT_EQ(read_file(ours / "World.save"), old_bytes);
    EXPECT_EQ(folder_listing(other), (std::set<std::string>{"World.save", others_backup}));
    EXPECT_EQ(read_file(other / "World.save"), others);
    EXPECT_EQ(read_file(other / others_backup), "the other folder's own backup");
  }
}

// --- Right after a temporary is made ------------------------------------------------

// A termination signal the instant the backup's temporary copy or the
// temporary archive is made, and an open that makes the file but reports an
// error: neither file is left, and the save is as it was.
TEST(SaveWriteInstants, ATemporaryIsRemovedFromTheInstantItExists) {
  const struct {
    const char* name;
    int create;  // which create of the write: 1, the backup's copy; 2, the archive
    bool signal;
  } rows[] = {
      {"SIGTERM as the backup's copy is made", 1, true},
      {"SIGTERM as the archive is made", 2, true},
      {"the backup's copy made with an error", 1, false},
      {"the archive made with an error", 2, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    LoadedFixture f;
    const SaveOnDisk loaded = f.loaded();
    SaveWriterHooks hooks = fixed_clock();
    int creates = 0;
    hooks.io_fault = [&](SaveIoCall call) {
      if (call != SaveIoCall::Create || ++creates != row.create) return 0;
      if (!row.signal) return EIO;
      ::raise(SIGTERM);
      return 0;
    };
    if (row.signal) {
      EXPECT_TRUE(ended_by(status_of_child([&] {
                             handle_termination_signals();
                             (void)write_save(loaded, edit_by("signalled"), hooks);
                           }),
                           SIGTERM));
    } else {
      const std::string text = text_of(write_save(loaded, edit_by("failed"), hooks));
      const std::string names =
          row.create == 1 ? display_path(f.backup()) : display_path(f.dir.path() / (f.name + ".tmp-"));
      EXPECT_TRUE(text.starts_with("could not open save archive " + names)) << text;
      EXPECT_TRUE(text.ends_with(": Input/output error")) << text;
    }
    EXPECT_EQ(read_file(f.save), f.old_bytes);
    EXPECT_EQ(f.temporaries(), std::set<std::string>{});
    if (row.create == 1) {
      EXPECT_FALSE(fs::exists(f.backup()));
    } else {
      EXPECT_EQ(read_file(f.backup()), f.old_bytes);
    }
  }
}

}  // namespace
}  // namespace stationeers
