/*
 * Turns a SaveArchiveError into the one-line text shown to the user. to_string visits the error's
 * variant, and the overload of Worded for the failure it holds builds the sentence. Paths go
 * through display_path, while entry names and messages are put in as they are.
 */
#include "stationeers/archive/save_archive_error.hpp"

#include <string>
#include <variant>

#include "stationeers/paths.hpp"  // display_path

namespace stationeers {

namespace {

// The display texts, one per failure: a failure without its text does not
// compile.
struct Worded {
  std::string operator()(const SaveArchiveError::Open& f) const {
    return "could not open save archive " + display_path(f.path) + ": " + f.message;
  }
  std::string operator()(const SaveArchiveError::Folder& f) const {
    return display_path(f.path) + " is a folder, not a save";
  }
  std::string operator()(const SaveArchiveError::NotZip& f) const {
    return "save archive " + display_path(f.path) + " is not a valid zip: " + f.message;
  }
  std::string operator()(const SaveArchiveError::EntryMissing& f) const {
    return "save archive " + display_path(f.path) + " does not contain " + f.entry;
  }
  // With the entry "world.xml" and the message "bad data" this gives "could not read world.xml
  // from <path>: bad data".
  std::string operator()(const SaveArchiveError::Read& f) const {
    return "could not read " + f.entry + " from " + display_path(f.path) + ": " + f.message;
  }
  std::string operator()(const SaveArchiveError::Write& f) const {
    return "could not write " + display_path(f.path) + ": " + f.message;
  }
  std::string operator()(const SaveArchiveError::Changed& f) const {
    return display_path(f.path) + " changed on disk since it was loaded (the game may have saved it): load it again";
  }
  std::string operator()(const SaveArchiveError::ReadOnly& f) const {
    return display_path(f.path) + " is read-only: make it writable to save edits";
  }
  std::string operator()(const SaveArchiveError::Busy& f) const {
    return "another program is saving " + display_path(f.path);
  }
  // The cause comes last, after the assurance that the save is untouched, so this failure may be
  // returned only when that is true.
  std::string operator()(const SaveArchiveError::NotReplaced& f) const {
    return "could not put the new archive in the place of " + display_path(f.path) +
           ", so the save was left as it was: " + f.message;
  }
};

}  // namespace

// A variant left without a value by an exception makes std::visit throw std::bad_variant_access.
std::string to_string(const SaveArchiveError& error) { return std::visit(Worded{}, error.failure); }

}  // namespace stationeers
