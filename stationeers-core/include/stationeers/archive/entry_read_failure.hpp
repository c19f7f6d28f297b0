#pragma once

// How reading one entry of a ZIP archive fails, before any reader words it:
// the ZIP reader gives these, and each archive reader maps them onto its own
// error (the save reader's is SaveArchiveError).

#include <string>

namespace stationeers::detail {

// The step at which reading one entry failed. Each archive reader maps the
// steps onto its own error type.
enum class EntryReadStep {
  Open,       // the file could not be opened, or is no regular file
  Folder,     // a folder in the file's place
  Directory,  // the ZIP reader rejected the archive or its directory
  Lookup,     // no such entry, or the entry could not be opened
  Read,       // decompression, checksum, size or I/O failure while reading
};

struct EntryReadFailure {
  EntryReadStep step;
  std::string message;  // the I/O error's or the ZIP reader's text
};

}  // namespace stationeers::detail
