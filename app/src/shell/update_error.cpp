/*
 * Builds the updater's error values and turns them into the text a user sees. An error is one flat
 * record: its kind says which fields count and, for some kinds, which step field refines it. The
 * factories at the end fill the fields that the matching text reads and leave the rest at their
 * defaults. A new kind or step therefore needs its factory and its text to agree on the fields.
 */
#include "shell/update_error.hpp"

#include <utility>

#include "stationeers/durable_file.hpp"

namespace quillmoor::shell {

namespace {

// The detail changes meaning with the step: the rejected version text for SemanticVersion, what a
// package was sought for with Package. The other steps ignore it.
std::string manifest_text(const UpdateError& error) {
  switch (error.manifest_step) {
    case UpdateError::ManifestStep::Json:
      return "the release manifest is not valid JSON";
    case UpdateError::ManifestStep::Object:
      return "the release manifest is not a JSON object";
    case UpdateError::ManifestStep::Version:
      return "the release manifest has no version";
    case UpdateError::ManifestStep::SemanticVersion:
      return "the release manifest's version \"" + error.detail + "\" is not a semantic version";
    case UpdateError::ManifestStep::Package:
      return "the release manifest has no package for " + error.detail;
  }
  // Only a value outside the enum gets here; a step added without a case would show up as an empty
  // message.
  return {};
}

// Here detail is what the signature names and expected what it must name. The two steps for a
// missing name read only expected.
std::string release_text(const UpdateError& error) {
  switch (error.release_step) {
    case UpdateError::ReleaseStep::NoVersion:
      return "the release's signature names no version; it must name " + error.expected;
    case UpdateError::ReleaseStep::Version:
      return "the release's signature is for version " + error.detail + ", not " + error.expected;
    case UpdateError::ReleaseStep::NoPlatform:
      return "the release's signature names no platform; it must name " + error.expected;
    case UpdateError::ReleaseStep::Platform:
      return "the release's signature is for platform " + error.detail + ", not " + error.expected;
  }
  return {};
}

// "60 seconds", "1 second", "1.5 seconds".
std::string seconds_text(std::uint64_t milliseconds) {
  std::string text = std::to_string(milliseconds / 1000);
  if (std::uint64_t fraction = milliseconds % 1000; fraction != 0) {
    // Adding 1000 keeps the leading zeros that to_string would drop: 50 ms becomes 1050, then
    // "050", and in the end ".05".
    std::string digits = std::to_string(1000 + fraction).substr(1);
    // Cuts trailing zeros, so 1500 ms reads "1.5". The fraction is not zero here, so at least one
    // digit remains.
    digits.erase(digits.find_last_not_of('0') + 1);
    text += "." + digits;
  }
  // Only exactly 1000 ms takes the singular; 0 and 1500 take the plural.
  return text + (milliseconds == 1000 ? " second" : " seconds");
}

// Whole means that the complete answer missed its deadline, Stalled that too few bytes came within
// a period. A limit of 100 with 30000 ms reads "less than 100 bytes arrived in 30 seconds"; Whole
// does not use the limit.
std::string too_slow_text(const UpdateError& error) {
  const std::string start = "the update request to " + error.url + " failed: the server was too slow; ";
  switch (error.slow_step) {
    case UpdateError::SlowStep::Whole:
      return start + "the answer did not arrive within " + seconds_text(error.milliseconds);
    case UpdateError::SlowStep::Stalled:
      return start + "less than " + std::to_string(error.limit) + " bytes arrived in " +
             seconds_text(error.milliseconds);
  }
  return {};
}

std::string file_text(const UpdateError& error) {
  // Worked out for every step, though NoTarget does not use it, so the error number has no effect
  // on that text.
  const std::string reason = stationeers::errno_text(error.error_number);
  switch (error.file_step) {
    case UpdateError::FileStep::NoTarget:
      return "the update has no file to replace: the program's own path is unknown";
    case UpdateError::FileStep::Create:
      return "cannot write the update beside " + error.target + ": " + reason;
    case UpdateError::FileStep::Write:
      return "writing the update beside the program failed: " + reason;
    case UpdateError::FileStep::ReadTarget:
      return "installing the update failed: cannot read " + error.target + ": " + reason;
    case UpdateError::FileStep::FinishNew:
      return "installing the update failed: cannot finish the new " + error.target + ": " + reason;
    case UpdateError::FileStep::Replace:
      return "installing the update failed: cannot replace " + error.target + ": " + reason;
  }
  return {};
}

// Common start of the factories whose text quotes an address; each then adds its own fields to the
// result.
UpdateError with_url(UpdateError::Kind kind, std::string url) {
  UpdateError error;
  error.kind = kind;
  error.url = std::move(url);
  return error;
}

}  // namespace

// Kinds with steps of their own go to the helpers above. NoRelease has a fixed text and reads no
// other field.
std::string to_string(const UpdateError& error) {
  switch (error.kind) {
    case UpdateError::Kind::NotHttps:
      return "the update address " + error.url + " is not an https address";
    case UpdateError::Kind::Request:
      return "the update request to " + error.url + " failed: " + error.detail;
    case UpdateError::Kind::TooSlow:
      return too_slow_text(error);
    case UpdateError::Kind::NoRelease:
      return "Could not fetch a valid release JSON from the remote";
    case UpdateError::Kind::Manifest:
      return manifest_text(error);
    case UpdateError::Kind::Signature:
      // Picks the overload for the signature's own error type, so this is no recursion.
      return to_string(error.signature);
    case UpdateError::Kind::Release:
      return release_text(error);
    case UpdateError::Kind::File:
      return file_text(error);
    case UpdateError::Kind::TooLarge:
      return "the answer from " + error.url + " is larger than the limit of " + std::to_string(error.limit) +
             " bytes";
    case UpdateError::Kind::Status:
      return "downloading the update from " + error.url + " failed with status " + std::to_string(error.status);
  }
  return {};
}

UpdateError not_https_error(std::string url) { return with_url(UpdateError::Kind::NotHttps, std::move(url)); }

// The detail ends the message after a colon, so it should read as a reason.
UpdateError request_error(std::string url, std::string detail) {
  UpdateError error = with_url(UpdateError::Kind::Request, std::move(url));
  error.detail = std::move(detail);
  return error;
}

// The least number of bytes is stored in limit, the field that holds a maximum for TooLarge; the
// kind tells the two apart. For Whole its value does not matter.
UpdateError too_slow_error(std::string url, UpdateError::SlowStep step, std::uint64_t milliseconds,
                           std::uint64_t least_bytes) {
  UpdateError error = with_url(UpdateError::Kind::TooSlow, std::move(url));
  error.slow_step = step;
  error.milliseconds = milliseconds;
  error.limit = least_bytes;
  return error;
}

// Here limit is the largest size allowed, in bytes.
UpdateError too_large_error(std::string url, std::uint64_t limit) {
  UpdateError error = with_url(UpdateError::Kind::TooLarge, std::move(url));
  error.limit = limit;
  return error;
}

UpdateError status_error(std::string url, long status) {
  UpdateError error = with_url(UpdateError::Kind::Status, std::move(url));
  error.status = status;
  return error;
}

// For Json, Object and Version the detail does not appear in the text.
UpdateError manifest_error(UpdateError::ManifestStep step, std::string detail) {
  UpdateError error;
  error.kind = UpdateError::Kind::Manifest;
  error.manifest_step = step;
  error.detail = std::move(detail);
  return error;
}

// The signature's error is kept whole, and its own text becomes the message.
UpdateError signature_error(MinisignError signature) {
  UpdateError error;
  error.kind = UpdateError::Kind::Signature;
  error.signature = std::move(signature);
  return error;
}

// The name found goes into detail; for NoVersion and NoPlatform the text leaves it out.
UpdateError release_error(UpdateError::ReleaseStep step, std::string named, std::string expected) {
  UpdateError error;
  error.kind = UpdateError::Kind::Release;
  error.release_step = step;
  error.detail = std::move(named);
  error.expected = std::move(expected);
  return error;
}

// The caller passes the errno value it saved, because later library calls may overwrite errno
// before the text is made.
UpdateError file_error(UpdateError::FileStep step, std::string target, int error_number) {
  UpdateError error;
  error.kind = UpdateError::Kind::File;
  error.file_step = step;
  error.target = std::move(target);
  error.error_number = error_number;
  return error;
}

}  // namespace quillmoor::shell
