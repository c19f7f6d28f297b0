#pragma once

// The points that a save write passes and the hooks that tests and callers
// hang on them. They live beside the durable-file layer, whose writes,
// flushes and closes ask the io_fault hook (through IoFaults), so that layer
// needs nothing of the save writer above it.

#include <chrono>
#include <functional>
#include <optional>
#include <system_error>

namespace stationeers {

// The points that one write passes, in order. Tests stop the write at each of
// them to show that the save is always wholly old or wholly new.
enum class SaveStep {
  BackupCreated,           // the backup's temporary file exists, nothing copied into it yet
  BackupWritten,           // the backup is complete, flushed and under its name
  TemporaryCreated,        // the temporary file exists and is empty
  TemporaryPartlyWritten,  // part of the new archive is in the temporary file
  TemporaryWritten,        // the new archive is complete, flushed to disk and closed
  Renamed,                 // the new archive is in the save's place, the old save gone
  FolderSynced,            // the rename is flushed to disk
};

// The system calls of a write on the files it makes (the backup, the
// temporary archive, the save's folder) that a test can make fail.
enum class SaveIoCall {
  // Asked once the exclusive open of a file of ours (the backup's temporary
  // copy, the temporary archive) has made it: an errno returned is what the
  // open reports all the same.
  Create,
  Write,   // one write(2) of file data
  Sync,    // fsync(2) of the backup, the temporary archive or the folder
  Close,   // close(2) of one of them (the descriptor is closed all the same)
  Rename,  // the exchange (or rename) that puts the temporary archive in the save's place
  // Asked once that call has taken effect: an errno returned is what it
  // reports all the same, as a file system may that made the change but
  // could not confirm it.
  RenameResult,
};

struct SaveWriterHooks {
  // The clock for the backup's time stamp; the system clock when empty.
  std::function<std::chrono::system_clock::time_point()> now;
  // Called at each step. An error returned is taken as the failure of the
  // operation that follows the step (the copy after BackupCreated, opening the
  // save after BackupWritten, writing after TemporaryCreated and
  // TemporaryPartlyWritten, the rename after TemporaryWritten, flushing the
  // folder after Renamed); FolderSynced ends the write whatever it returns.
  std::function<std::error_code(SaveStep)> at_step;
  // Asked before each of those calls; an errno returned fails the call with
  // it as the system would (a write or sync is then not made, a close still
  // closes), 0 lets it run. Nothing is asked when empty.
  std::function<int(SaveIoCall)> io_fault;
  // How long a write waits for another writer's lock on the save before it
  // gives up; kSaveLockWait when empty.
  std::optional<std::chrono::milliseconds> lock_wait;
  // Called once when another writer holds the save's lock and this write
  // starts to wait for it.
  std::function<void()> waiting_for_lock;
};

inline constexpr std::chrono::milliseconds kSaveLockWait{2000};

}  // namespace stationeers
