#pragma once

// The self-update channel: asks the release endpoint for a manifest, fetches a
// newer package beside the file it replaces, checks its minisign signature and
// only then puts it in place. A release is what its signature's trusted comment
// names, never only what the manifest says (release_signature.hpp).
//
// Everything over the network is HTTPS, redirects included, with the peer's
// certificate and host name verified (https_get.hpp), and every transfer has a
// deadline, so a stalled server fails the operation instead of holding the
// service, which runs one at a time. The endpoints, the key, any extra
// certificate authority and the deadlines arrive through UpdaterOptions and
// nowhere else.
//
// An install replaces one file (on this platform the program's own executable)
// by an atomic rename, keeping the old file's permission bits (update_package.hpp);
// the running process keeps the old file open and a restart runs the new one.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/https_get.hpp"
#include "shell/minisign.hpp"
#include "shell/release_signature.hpp"
#include "shell/semantic_version.hpp"
#include "shell/update_error.hpp"
#include "shell/update_manifest.hpp"
#include "shell/update_package.hpp"
#include "stationeers/result.hpp"

namespace quillmoor::shell {

// The manifest's key for this build's packages, such as "linux-x86_64".
std::string_view default_update_platform();

struct UpdaterOptions {
  std::vector<std::string> endpoints;  // none: this build has no update channel
  std::string pubkey;  // base64 text of a minisign public-key file
  SemanticVersion current_version;
  std::filesystem::path target;  // the file an install replaces
  std::string platform{default_update_platform()};
  std::string ca_pem;  // trusted authorities in PEM; empty: the system's certificates
  std::uint64_t manifest_limit = 1u << 20;
  std::uint64_t package_limit = 256u << 20;
  // The manifest fetch ends within this, all of it.
  std::chrono::milliseconds manifest_deadline{60'000};
  // The package download ends once less than package_least_bytes arrive in
  // any package_window, and within the time package_limit takes at that rate
  // (package_deadline()). 0 bytes: neither.
  std::uint64_t package_least_bytes = 16u << 10;
  std::chrono::milliseconds package_window{30'000};

  TransferDeadline package_deadline() const;

  bool has_channel() const { return !endpoints.empty(); }
};

struct DownloadEvent {
  enum class Kind { Started, Progress, Finished };
  Kind kind = Kind::Progress;
  std::optional<std::uint64_t> content_length;  // Started, when the server said
  std::uint64_t chunk_length = 0;               // Progress
};
using DownloadProgress = std::function<void(const DownloadEvent&)>;

// A downloaded package whose signature verified, waiting beside the target.
// It is removed when it goes without having been installed.
class VerifiedPackage {
 public:
  const std::filesystem::path& path() const { return file_.path(); }

 private:
  friend class Updater;
  explicit VerifiedPackage(PackageFile file) : file_(std::move(file)) {}

  PackageFile file_;
};

class Updater {
 public:
  explicit Updater(UpdaterOptions options);

  const UpdaterOptions& options() const { return options_; }

  // The release the endpoints offer when it is newer than the current
  // version; nullopt when there is none (204, or not newer). A newer release
  // whose signature does not name its version and this build's platform is an
  // error. The release's version is the text its signature names.
  stationeers::Result<std::optional<UpdateRelease>, UpdateError> check() const;
  // Checks again that the signature names the release, then streams the
  // package to a temporary file beside the target and checks its signature;
  // a failure leaves no file behind.
  stationeers::Result<VerifiedPackage, UpdateError> download(const UpdateRelease& release,
                                                             const DownloadProgress& progress) const;
  // Puts the package in place of the target: permission bits kept, data and
  // rename flushed to disk.
  stationeers::Result<void, UpdateError> install(VerifiedPackage package) const;
  stationeers::Result<void, UpdateError> download_and_install(const UpdateRelease& release,
                                                              const DownloadProgress& progress) const;

 private:
  struct NamedRelease {
    MinisignPublicKey key;
    ReleaseSignature signature;
  };
  // The key and the release's signature, once it proves to be by the key and
  // to name the release (release_signature.hpp).
  stationeers::Result<NamedRelease, UpdateError> named_release(const UpdateRelease& release) const;
  // The check of the release's package, started from that signature.
  stationeers::Result<MinisignVerifier, UpdateError> start_verifier(const UpdateRelease& release) const;

  UpdaterOptions options_;
  HttpsClientSettings client_;
};

}  // namespace quillmoor::shell
