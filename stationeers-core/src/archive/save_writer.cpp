/*
 * Turns replacements given as bytes into the writer's own entry type and hands them to the detail
 * write_save, which does all the work on disk.
 */
#include "stationeers/archive/save_writer.hpp"

#include <utility>
#include <vector>

#include "archive/streamed_replacement.hpp"

namespace stationeers {

namespace {

// The replacements of the public calls: bytes only.
std::vector<detail::Replacement> in_memory(std::span<const EntryReplacement> replacements) {
  std::vector<detail::Replacement> out;
  out.reserve(replacements.size());
  // The third member, left empty here, is where kept entries carry the function that opens their
  // content during the write.
  for (const EntryReplacement& replacement : replacements) out.push_back({replacement.name, replacement.bytes, {}});
  return out;
}

}  // namespace

// With no replacements this returns an empty SaveWritten before the save is even opened.
Result<SaveWritten, SaveArchiveError> write_save(const SaveOnDisk& save, std::span<const EntryReplacement> replacements,
                                                 const SaveWriterHooks& hooks) {
  return detail::write_save(save, in_memory(replacements), hooks);
}

// The backup and the kept entries are read from the file `archive` already holds open, not from
// one reopened by path.
Result<SaveWritten, SaveArchiveError> write_save(SaveArchive archive, const SaveOnDisk& save,
                                                 std::span<const EntryReplacement> replacements,
                                                 const SaveWriterHooks& hooks) {
  return detail::write_save(std::move(archive), save, in_memory(replacements), hooks);
}

Result<SaveWritten, SaveArchiveError> write_save(SaveArchive archive, std::span<const EntryReplacement> replacements,
                                                 const SaveWriterHooks& hooks) {
  // Built before the move below, which may leave `archive` without its path.
  const SaveOnDisk save(archive.path());
  return write_save(std::move(archive), save, replacements, hooks);
}

}  // namespace stationeers
