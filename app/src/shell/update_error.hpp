#pragma once

// Every way a check, a download or an install of an update can fail. The
// error holds the step that failed and what it failed on (an address, a
// status, the operating system's errno); its text is made only by to_string.

#include <cstdint>
#include <string>

#include "shell/minisign.hpp"

namespace quillmoor::shell {

struct UpdateError {
  enum class Kind { NotHttps, Request, TooSlow, NoRelease, Manifest, TooLarge, Status, Signature, Release, File };
  // The deadline a transfer missed: its whole length, or the least it must move in every window of time.
  enum class SlowStep { Whole, Stalled };
  // The check of the release manifest that failed.
  enum class ManifestStep { Json, Object, Version, SemanticVersion, Package };
  // What the release's signature names that is not the release offered.
  enum class ReleaseStep { NoVersion, Version, NoPlatform, Platform };
  // The step of putting the package beside and then over the target that failed.
  enum class FileStep { NoTarget, Create, Write, ReadTarget, FinishNew, Replace };

  Kind kind = Kind::Request;
  std::string url;       // NotHttps, Request, TooSlow, TooLarge, Status
  std::string detail;    // Request: the HTTP client's message; Manifest: the version or the platform named;
                         // Release: the version or the platform the signature names
  std::string expected;  // Release: the manifest's version, or this build's platform
  long status = 0;       // Status
  std::uint64_t limit = 0;  // TooLarge: the size cap; TooSlow (Stalled): the bytes every window must move
  SlowStep slow_step = SlowStep::Whole;  // TooSlow
  std::uint64_t milliseconds = 0;       // TooSlow: the whole deadline, or the window
  ManifestStep manifest_step = ManifestStep::Json;  // Manifest
  MinisignError signature;                          // Signature
  ReleaseStep release_step = ReleaseStep::NoVersion;  // Release
  FileStep file_step = FileStep::NoTarget;          // File
  std::string target;    // File: the file the update replaces
  int error_number = 0;  // File, except NoTarget
};
std::string to_string(const UpdateError& error);

UpdateError not_https_error(std::string url);
UpdateError request_error(std::string url, std::string detail);
UpdateError too_slow_error(std::string url, UpdateError::SlowStep step, std::uint64_t milliseconds,
                           std::uint64_t least_bytes = 0);
UpdateError too_large_error(std::string url, std::uint64_t limit);
UpdateError status_error(std::string url, long status);
UpdateError manifest_error(UpdateError::ManifestStep step, std::string detail = {});
UpdateError signature_error(MinisignError error);
UpdateError release_error(UpdateError::ReleaseStep step, std::string named, std::string expected);
UpdateError file_error(UpdateError::FileStep step, std::string target, int error_number);

}  // namespace quillmoor::shell
