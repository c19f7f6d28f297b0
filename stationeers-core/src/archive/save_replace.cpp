#include "archive/save_replace.hpp"

#include <fcntl.h>     // renameat2, AT_FDCWD
#include <sys/stat.h>  // lstat, fstat
#include <unistd.h>    // unlink

#include <cerrno>
#include <cstdio>  // rename

#include "stationeers/paths.hpp"

namespace stationeers::detail {

namespace {

namespace fs = std::filesystem;

bool same_file(const std::optional<SaveIdentity>& a, const SaveIdentity& b) {
  return a && a->device == b.device && a->inode == b.inode;
}

// The file that `path` itself names (no link followed), or nothing.
std::optional<SaveIdentity> named_by(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return save_identity_of(info);
}

int exchange(const fs::path& a, const fs::path& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

bool no_exchange_here(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

// The call that puts the archive in place, with a test's failures before and after it.
template <class Call>
int replacing_call(const IoFaults& faults, Call&& call) {
  if (const int injected = faults(SaveIoCall::Rename)) return injected;
  if (const int failed = call()) return failed;
  return faults(SaveIoCall::RenameResult);
}

std::string reported(const fs::path& shown, int error) {
  return "the save " + display_path(shown) + " was written, but putting it in place reported: " + errno_text(error);
}

// A failed call that did not put the archive in place: what is there instead.
SaveArchiveError not_in_place(const SaveOnDisk& save, const fs::path& file, const SaveLock& lock, int error) {
  if (still_the_save(file, lock)) return SaveArchiveError::NotReplaced{save.shown, errno_text(error)};
  return changed_save(save, file, lock.reference(), lock.waited());
}

// Where the file system has no exchange: the check, then a plain rename.
Result<Replaced, SaveArchiveError> rename_into_place(const SaveOnDisk& save, const fs::path& file, const fs::path& temp,
                                                     const SaveIdentity& made, TemporaryGuard& guard,
                                                     const SaveLock& lock, const IoFaults& faults) {
  if (!still_the_save(file, lock)) return unexpected(changed_save(save, file, lock.reference(), lock.waited()));
  const int error = replacing_call(faults, [&] { return std::rename(temp.c_str(), file.c_str()) == 0 ? 0 : errno; });
  if (error != 0 && !same_file(named_by(file), made)) return unexpected(not_in_place(save, file, lock, error));
  guard.keep();  // it is the save now
  Replaced replaced;
  if (error != 0) replaced.reported = reported(save.shown, error);
  return replaced;
}

}  // namespace

Result<Replaced, SaveArchiveError> replace_save(const SaveOnDisk& save, const fs::path& file, const fs::path& temp,
                                                const SaveIdentity& made, TemporaryGuard& guard, const SaveLock& lock,
                                                const IoFaults& faults) {
  const ReplaceWindow window;
  // From the exchange on, the temporary name may hold the game's save: the
  // fatal path must not remove it.
  guard.unlist();
  const int error = replacing_call(faults, [&] { return exchange(temp, file); });
  if (no_exchange_here(error) && !same_file(named_by(file), made)) {
    return rename_into_place(save, file, temp, made, guard, lock, faults);
  }
  // A call that reported a failure may have made the exchange all the same.
  const bool exchanged = error == 0 || same_file(named_by(file), made);
  if (!exchanged) return unexpected(not_in_place(save, file, lock, error));
  // The temporary name holds what was at the save's name; ours is the save.
  guard.keep();

  // What came out must be the locked file, unchanged since it was loaded.
  struct stat held {};
  const bool loaded_came_out = ::fstat(lock.descriptor(), &held) == 0 && save_identity_of(held) == lock.reference() &&
                               same_file(named_by(temp), lock.reference());
  if (loaded_came_out) {
    ::unlink(temp.c_str());  // the old save, whose copy is the backup
    Replaced replaced;
    if (error != 0) replaced.reported = reported(save.shown, error);
    return replaced;
  }

  // The game's save came out (or the loaded one, rewritten): it goes back to
  // its name, and ours is removed.
  if (exchange(temp, file) == 0) {
    if (same_file(named_by(temp), made)) ::unlink(temp.c_str());
  } else if (std::rename(temp.c_str(), file.c_str()) != 0) {
    const int stuck = errno;
    return unexpected(SaveArchiveError::Write{temp,
                                              "the save changed on disk at the last instant, and the file that came "
                                              "out of its place could not be put back, so it is here: " +
                                                  errno_text(stuck)});
  }
  return unexpected(changed_save(save, file, lock.reference(), lock.waited()));
}

}  // namespace stationeers::detail
