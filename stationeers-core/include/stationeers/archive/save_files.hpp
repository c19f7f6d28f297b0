#pragma once

// The files a save write makes beside the save, as others see them: the names
// of its backup and its temporaries, and the removal of temporaries by a
// process that ends in the middle of a write.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace stationeers {

// For a process that ends at once, with no destructor run (the fatal path):
// removes the temporary files of the writes under way, which their writers
// would have removed. Allocates nothing and throws nothing; any thread may
// call it, at any point of a write. No write of this process puts its archive
// in the save's place after it (the process is ending): one that comes to do
// so leaves the save as it was.
void remove_unfinished_temporaries() noexcept;

// For the handler of a termination signal (SIGTERM, SIGINT, SIGHUP), on any
// thread: removes the temporary files of the writes under way and ends the
// process as the signal does by default. While a write is exchanging its
// archive with the save, and checking and settling what came out, the signal
// is held and taken once that is done, so that the save's place never keeps a
// file that is not a whole save; a write that comes to its exchange while a
// handler is ending the process waits for that end instead. Async-signal-safe:
// atomics and system calls only, no allocation, no lock.
void end_process_for_signal(int signal) noexcept;

// "YYYYMMDDTHHMMZ" of `time` in UTC; a time before 1970 counts as 1970-01-01 00:00.
std::string backup_time_stamp(std::chrono::system_clock::time_point time);

// The longest file name that a folder takes when the system cannot tell.
inline constexpr std::size_t kDefaultNameMax = 255;

// "<file name>.bak-<stamp>" beside the save, "<file name>.bak-<stamp>-<n>" for
// attempt n > 1 (the writer's next name when a backup of that name already
// exists); "save" stands for a file name that is missing or not valid UTF-8.
// A name longer than `name_max` bytes loses the end of the file name (on a
// character boundary) and keeps the stamp and the number.
std::filesystem::path backup_save_path(const std::filesystem::path& save_path, std::string_view stamp,
                                       int attempt = 1, std::size_t name_max = kDefaultNameMax);

// "<file name>.tmp-" beside the save, shortened like backup_save_path so that
// a temporary name (this and kTemporaryTagLength lower-case hexadecimal
// digits) fits in `name_max` bytes. Every temporary file of a write, the
// archive's and the backup's, is named so, listed for removal before it is
// created exclusively, and locked while it is written: one left by a killed
// write is told by its name and by nobody holding its lock. Such a name only
// ever holds a file of ours.
std::string temporary_name_prefix(const std::filesystem::path& save_path, std::size_t name_max = kDefaultNameMax);
inline constexpr std::size_t kTemporaryTagLength = 12;

// "<file name>.swap-" beside the save, shortened in the same way. The new
// archive takes such a name (and a tag) just before it is exchanged with the
// save, so that what comes out of the save's place, the loaded save or the
// game's own when it saved at that instant, lies under a name of this kind
// until the write has checked it. A write killed in between leaves it there;
// a later write removes it only when its bytes are kept elsewhere (the save
// or a backup holds them), and otherwise keeps it and names it in a warning.
std::string swap_name_prefix(const std::filesystem::path& save_path, std::size_t name_max = kDefaultNameMax);

}  // namespace stationeers
