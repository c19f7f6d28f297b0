#pragma once

// The new archive of a save write: built by the ZIP writer in memory with the
// options of every entry we write (Deflate level 6, time 1980-01-01 00:00:00,
// no ZIP64), then written to the temporary file, flushed and closed. The ZIP
// writer never touches the file itself, so no file of its own appears beside
// the save and the flush is ours to make.

#include <sys/types.h>  // mode_t

#include <filesystem>
#include <string_view>
#include <vector>

#include "archive/save_files.hpp"  // StepHook
#include "detail/file_descriptor.hpp"
#include "stationeers/archive/save_archive.hpp"
#include "stationeers/result.hpp"

namespace stationeers::detail {

// One entry to write: borrowed name and bytes.
struct OutEntry {
  std::string_view name;
  std::string_view bytes;
};

// Steps 10 and 11 of a write: the entries, in order, into `file` (the
// temporary file at `temp_path`), which then gets `mode`, is flushed and
// closed. Failures to write the file are Write errors naming it; the ZIP
// writer's own are NotZip ("start_file {name}: ...", "finish: ...").
Result<void, SaveArchiveError> write_new_archive(Descriptor& file, const std::filesystem::path& temp_path,
                                                 const std::vector<OutEntry>& entries, mode_t mode,
                                                 const StepHook& step);

}  // namespace stationeers::detail
