#pragma once

// How reading or writing a save archive fails: one struct per failure, whose
// fields are exactly the details its text needs. A detail that a failure does
// not have cannot be given to it; one it has but that is left out draws the
// missing-initializer warning (-Wextra).

#include <cstddef>
#include <filesystem>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace stationeers {

namespace detail {
// Whether F is one of the variant V's alternatives.
template <class F, class V>
inline constexpr bool is_alternative = false;
template <class F, class... A>
inline constexpr bool is_alternative<F, std::variant<A...>> = (std::is_same_v<F, A> || ...);
}  // namespace detail

struct SaveArchiveError {
  // `path` is always the file that the text names as it was given: the save,
  // or for Open, NotZip and Write also a file the writer makes beside it (the
  // backup or the temporary archive). `message` is the I/O error's or, for
  // NotZip, the ZIP reader's text.
  struct Open {
    std::filesystem::path path;
    std::string message;
  };
  // A folder in the save's place.
  struct Folder {
    std::filesystem::path path;
  };
  struct NotZip {
    std::filesystem::path path;
    std::string message;
  };
  struct EntryMissing {
    std::filesystem::path path;
    std::string entry;
  };
  struct Read {
    std::filesystem::path path;
    std::string entry;
    std::string message;
  };
  // The save writer could not write a file it makes (the temporary archive).
  struct Write {
    std::filesystem::path path;
    std::string message;
  };
  // The save on disk is no longer the file that was loaded (or that the write
  // read).
  struct Changed {
    std::filesystem::path path;
  };
  // The save's owner may not write it.
  struct ReadOnly {
    std::filesystem::path path;
  };
  // Another writer holds the save's lock.
  struct Busy {
    std::filesystem::path path;
  };
  // The new archive could not be put in the save's place, which still holds
  // the save as it was.
  struct NotReplaced {
    std::filesystem::path path;
    std::string message;
  };

  using Failure = std::variant<Open, Folder, NotZip, EntryMissing, Read, Write, Changed, ReadOnly, Busy, NotReplaced>;
  // Which failure it is, in the order of Failure's alternatives, for callers
  // that only ask which (a switch over it is checked for every case).
  enum class Kind { Open, Folder, NotZip, EntryMissing, Read, Write, Changed, ReadOnly, Busy, NotReplaced };

  // An empty Open: only for holders that carry a SaveArchiveError unused
  // beside other errors (ApplyEditsError).
  SaveArchiveError() = default;
  // Each failure is a SaveArchiveError as it stands, so that it can be
  // returned where one is expected.
  template <class F>
    requires detail::is_alternative<std::remove_cvref_t<F>, Failure>
  SaveArchiveError(F&& failure)  // NOLINT(google-explicit-constructor)
      : failure(std::forward<F>(failure)) {}

  Kind kind() const { return static_cast<Kind>(failure.index()); }

  Failure failure;
};

namespace detail {
template <SaveArchiveError::Kind K, class F>
inline constexpr bool kind_names = std::is_same_v<
    std::variant_alternative_t<static_cast<std::size_t>(K), SaveArchiveError::Failure>, F>;
}  // namespace detail

// Kind and Failure list the failures in one order.
static_assert(std::variant_size_v<SaveArchiveError::Failure> ==
              static_cast<std::size_t>(SaveArchiveError::Kind::NotReplaced) + 1);
static_assert(detail::kind_names<SaveArchiveError::Kind::Open, SaveArchiveError::Open> &&
              detail::kind_names<SaveArchiveError::Kind::Folder, SaveArchiveError::Folder> &&
              detail::kind_names<SaveArchiveError::Kind::NotZip, SaveArchiveError::NotZip> &&
              detail::kind_names<SaveArchiveError::Kind::EntryMissing, SaveArchiveError::EntryMissing> &&
              detail::kind_names<SaveArchiveError::Kind::Read, SaveArchiveError::Read> &&
              detail::kind_names<SaveArchiveError::Kind::Write, SaveArchiveError::Write> &&
              detail::kind_names<SaveArchiveError::Kind::Changed, SaveArchiveError::Changed> &&
              detail::kind_names<SaveArchiveError::Kind::ReadOnly, SaveArchiveError::ReadOnly> &&
              detail::kind_names<SaveArchiveError::Kind::Busy, SaveArchiveError::Busy> &&
              detail::kind_names<SaveArchiveError::Kind::NotReplaced, SaveArchiveError::NotReplaced>);

std::string to_string(const SaveArchiveError& error);

}  // namespace stationeers
