#pragma once

// Where a save write can be stopped by a crash, and what must then be on disk:
// the save wholly old or wholly new, and the backup complete once it was
// flushed. Shared by the writer's own tests and the edit pipeline's.

#include <sys/resource.h>  // setrlimit
#include <unistd.h>        // fork

#include <ostream>
#include <string>
#include <vector>

#include "stationeers/archive/save_writer.hpp"

namespace stationeers::testing {

struct CrashCase {
  std::string name;
  SaveStep step;
  bool save_is_new;
  bool backup_complete;
};

inline const std::vector<CrashCase> kCrashes = {
    {"WhileCopyingTheBackup", SaveStep::BackupCreated, false, false},
    {"AfterTheBackup", SaveStep::BackupWritten, false, true},
    {"AfterCreatingTheTemporary", SaveStep::TemporaryCreated, false, true},
    {"WhileWritingTheTemporary", SaveStep::TemporaryPartlyWritten, false, true},
    {"BeforeTheRename", SaveStep::TemporaryWritten, false, true},
    {"AfterTheRename", SaveStep::Renamed, true, true},
    {"AtTheEnd", SaveStep::FolderSynced, true, true},
};

inline void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.name; }

// fork(2), with the child leaving no core file when it is killed or aborts.
inline pid_t fork_for_a_crash() {
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
  }
  return child;
}

}  // namespace stationeers::testing
