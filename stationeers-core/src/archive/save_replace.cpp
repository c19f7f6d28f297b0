#include "archive/save_replace.hpp"

#include <fcntl.h>     // renameat2
#include <stdio.h>     // renameat
#include <sys/stat.h>  // fstat

#include <cerrno>

#include "stationeers/paths.hpp"

namespace stationeers::detail {

namespace {

namespace fs = std::filesystem;

// Swap names are random; a clash with a file that is there only asks for another.
constexpr int kMaxSwapNames = 16;

bool same_file(const std::optional<SaveIdentity>& a, const SaveIdentity& b) {
  return a && a->device == b.device && a->inode == b.inode;
}

int exchange(const SaveFolder& folder, const std::string& a, const std::string& b) {
  return ::renameat2(folder.fd(), a.c_str(), folder.fd(), b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

int rename_over(const SaveFolder& folder, const std::string& from, const std::string& to) {
  return ::renameat(folder.fd(), from.c_str(), folder.fd(), to.c_str()) == 0 ? 0 : errno;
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
SaveArchiveError not_in_place(const SaveOnDisk& save, const SaveLock& lock, const std::string& reason) {
  if (still_the_save(lock)) return SaveArchiveError::NotReplaced{save.shown, reason};
  return changed_save(save, lock);
}

// Gives the archive of `guard` a swap name of its own.
int take_swap_name(const SaveFolder& folder, TemporaryGuard& guard, std::size_t name_max) {
  const std::string prefix = swap_name_prefix(folder.save_name(), name_max);
  int error = EEXIST;
  for (int attempt = 0; attempt < kMaxSwapNames && error == EEXIST; ++attempt) {
    std::string swap = new_tagged_name(prefix);
    error = place_without_replacing(folder, guard.name(), swap);
    if (error == 0) guard.renamed(std::move(swap));
  }
  return error;
}

// Where the file system has no exchange: the check, then a plain rename.
Result<Replaced, SaveArchiveError> rename_into_place(const SaveOnDisk& save, const SaveIdentity& made,
                                                     TemporaryGuard& guard, const SaveLock& lock,
                                                     const IoFaults& faults) {
  const SaveFolder& folder = lock.folder();
  if (!still_the_save(lock)) return unexpected(changed_save(save, lock));
  const int error = replacing_call(faults, [&] { return rename_over(folder, guard.name(), folder.save_name()); });
  if (error != 0 && !same_file(folder.identity_of(folder.save_name()), made)) {
    return unexpected(not_in_place(save, lock, errno_text(error)));
  }
  guard.keep();  // it is the save now
  Replaced replaced;
  if (error != 0) replaced.reported = reported(save.shown, error);
  return replaced;
}

}  // namespace

Result<Replaced, SaveArchiveError> replace_save(const SaveOnDisk& save, const SaveIdentity& made,
                                                TemporaryGuard& guard, const SaveLock& lock, std::size_t name_max,
                                                const IoFaults& faults) {
  const SaveFolder& folder = lock.folder();
  const std::string& name = folder.save_name();
  const ReplaceWindow window;
  // From the exchange on, a name of ours may hold the game's save: the fatal
  // path must not remove it, nor may a removal begun before land after it.
  guard.unlist();
  if (!window.clear_of_endings()) return unexpected(not_in_place(save, lock, "the program is ending"));
  if (const int error = take_swap_name(folder, guard, name_max)) {
    return unexpected(not_in_place(save, lock, errno_text(error)));
  }
  // The last check, as near the exchange as it can be.
  if (!still_the_save(lock)) return unexpected(changed_save(save, lock));
  const int error = replacing_call(faults, [&] { return exchange(folder, guard.name(), name); });
  if (no_exchange_here(error) && !same_file(folder.identity_of(name), made)) {
    return rename_into_place(save, made, guard, lock, faults);
  }
  // A call that reported a failure may have made the exchange all the same.
  const bool exchanged = error == 0 || same_file(folder.identity_of(name), made);
  if (!exchanged) return unexpected(not_in_place(save, lock, errno_text(error)));
  // The swap name holds what was at the save's name; ours is the save.
  guard.keep();
  const std::string& out = guard.name();

  // What came out must be the locked file, unchanged since it was loaded, and
  // the save's path must still lead to this folder.
  struct stat held {};
  const bool loaded_came_out = ::fstat(lock.descriptor(), &held) == 0 && save_identity_of(held) == lock.reference() &&
                               same_file(folder.identity_of(out), lock.reference()) && folder.still_at_path();
  if (loaded_came_out) {
    (void)folder.remove(out);  // the old save, whose copy is the backup
    Replaced replaced;
    if (error != 0) replaced.reported = reported(save.shown, error);
    return replaced;
  }

  // The game's save came out (or the loaded one, rewritten, or from a folder
  // no longer at the save's path): it goes back to its name, and ours is
  // removed.
  if (exchange(folder, out, name) == 0) {
    if (same_file(folder.identity_of(out), made)) (void)folder.remove(out);
  } else if (const int stuck = rename_over(folder, out, name)) {
    return unexpected(SaveArchiveError::Write{folder.path_of(out),
                                              "the save changed on disk at the last instant, and the file that came "
                                              "out of its place could not be put back, so it is here: " +
                                                  errno_text(stuck)});
  }
  return unexpected(changed_save(save, lock));
}

}  // namespace stationeers::detail
