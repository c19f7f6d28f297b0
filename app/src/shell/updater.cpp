/*
 * Finds a newer release, downloads its package and puts it over the target. Both check and
 * download go through named_release, so the signature must name the release before it is offered
 * and again before its package is fetched. During a download each chunk goes to the package file
 * and to the verifier, and a VerifiedPackage is made only after the verifier accepts the whole.
 * The methods are const and keep nothing between calls: the caller carries the release from check
 * to download and the package from download to install.
 */
#include "shell/updater.hpp"

#include <algorithm>
#include <limits>

#include <spdlog/spdlog.h>

#include "shell/minisign.hpp"

namespace quillmoor::shell {

namespace {

using stationeers::unexpected;

// Progress is reported in pieces of at least this many bytes (and the rest at
// the end), so a large package does not flood the page with events.
constexpr std::uint64_t progress_step = 256u << 10;

}  // namespace

std::string_view default_update_platform() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#else
  return "linux-unknown";
#endif
}

// Derives the whole-transfer deadline from the slowest rate allowed. With the defaults, 268435456
// bytes at 16384 per window make 16384 windows of 30000 ms, or 491520000 ms, about five and a half
// days.
TransferDeadline UpdaterOptions::package_deadline() const {
  TransferDeadline deadline;
  if (package_least_bytes == 0) return deadline;
  deadline.least_bytes = package_least_bytes;
  deadline.window = package_window;
  // Moving no faster than the floor, the largest package allowed takes this
  // many windows; whatever is still running then is too slow.
  using Rep = std::chrono::milliseconds::rep;
  // Rounds up, so a part window counts as a whole one: a limit of 100 bytes at 30 per window gives
  // 4. The minimum of 1 keeps a limit of 0 from producing a deadline of zero.
  const std::uint64_t windows =
      std::max<std::uint64_t>(1, package_limit / package_least_bytes + (package_limit % package_least_bytes != 0));
  const auto window_ms = static_cast<std::uint64_t>(std::max<Rep>(package_window.count(), 1));
  const auto most = static_cast<std::uint64_t>(std::numeric_limits<Rep>::max());
  // Dividing first tests for overflow without causing it; a product too large for the millisecond
  // type becomes that type's maximum.
  deadline.whole = std::chrono::milliseconds(static_cast<Rep>(windows > most / window_ms ? most : windows * window_ms));
  return deadline;
}

// client_ is built from options_, not from the parameter, which has already been moved from. This
// relies on options_ being declared before client_.
Updater::Updater(UpdaterOptions options)
    : options_(std::move(options)),
      client_{"Quillmoor-updater/" + options_.current_version.text(), options_.ca_pem} {}

stationeers::Result<std::optional<UpdateRelease>, UpdateError> Updater::check() const {
  // Endpoints are tried in order, and only a status that is neither 204 nor a success moves on to
  // the next. A failed transfer, a bad manifest or a version that is not newer ends the search at
  // once.
  for (const std::string& endpoint : options_.endpoints) {
    // Declared inside the loop so that the error page of one endpoint is not joined to the
    // manifest of the next.
    std::string body;
    HttpsGet get(client_, endpoint, options_.manifest_limit, TransferDeadline{options_.manifest_deadline},
                 [&body](const HttpsGet&, std::string_view chunk) {
                   body.append(chunk);
                   return std::optional<UpdateError>();
                 });
    auto status = get.run();
    if (!status) return unexpected(std::move(status).error());
    if (*status == 204) return std::optional<UpdateRelease>();
    if (is_success_status(*status)) {
      auto release = read_update_manifest(body, options_.current_version, options_.platform);
      if (!release || !*release) return release;
      // The trusted comment needs no package: nothing is offered that the
      // release's signature does not name, and it is offered as the version
      // the signature names. The package's bytes are checked as they arrive.
      auto named = named_release(**release);
      if (!named) return unexpected(std::move(named).error());
      (*release)->version = std::move(named->signature.version);
      return release;
    }
    spdlog::info("update endpoint {} answered status {}", endpoint, *status);
  }
  UpdateError none;
  none.kind = UpdateError::Kind::NoRelease;
  return unexpected(std::move(none));
}

stationeers::Result<VerifiedPackage, UpdateError> Updater::download(const UpdateRelease& release,
                                                                    const DownloadProgress& progress) const {
  if (!is_https(release.url)) return unexpected(not_https_error(release.url));
  // Key and signature first: a package that cannot verify, or whose signature
  // names another release than the record holds, is not fetched.
  auto verifier = start_verifier(release);
  if (!verifier) return unexpected(std::move(verifier).error());

  // Tested before any request, so a missing target costs no transfer.
  if (options_.target.empty()) return unexpected(file_error(UpdateError::FileStep::NoTarget, {}, 0));
  auto package = PackageFile::create_beside(options_.target);  // removed again unless it verifies and is installed
  if (!package) return unexpected(std::move(package).error());

  bool started = false;
  std::uint64_t unreported = 0;
  auto report = [&progress](DownloadEvent::Kind kind, std::optional<std::uint64_t> length, std::uint64_t chunk) {
    progress(DownloadEvent{kind, length, chunk});
  };
  auto start = [&](std::optional<std::uint64_t> length) {
    started = true;
    report(DownloadEvent::Kind::Started, length, 0);
  };
  HttpsGet get(client_, release.url, options_.package_limit, options_.package_deadline(),
               [&](const HttpsGet& answer, std::string_view chunk) -> std::optional<UpdateError> {
                 // The status is judged on the first chunk, before anything is written; started
                 // then records that it passed, so later chunks skip the test.
                 if (!started) {
                   // An error page is never written into the package.
                   if (long status = answer.status(); !is_success_status(status)) {
                     return status_error(release.url, status);
                   }
                   start(answer.content_length());
                 }
                 if (auto written = package->append(chunk); !written) return std::move(written).error();
                 verifier->update({reinterpret_cast<const unsigned char*>(chunk.data()), chunk.size()});
                 unreported += chunk.size();
                 // Chunks add up until the step of 262144 bytes is reached, and the whole sum is
                 // then reported: pieces of 100 KiB give one event of 300 KiB after the third.
                 // With the rest sent at the end, the reported lengths add up to the package's
                 // size.
                 if (unreported >= progress_step) {
                   report(DownloadEvent::Kind::Progress, std::nullopt, unreported);
                   unreported = 0;
                 }
                 return std::nullopt;
               });
  auto status = get.run();
  if (!status) return unexpected(std::move(status).error());
  // An error answer with an empty body never reaches the chunk callback, so its status has to be
  // tested here as well.
  if (!is_success_status(*status)) return unexpected(status_error(release.url, *status));
  // A successful answer without a body has not sent Started yet; sending it here keeps the order
  // Started, Progress, Finished.
  if (!started) start(0);
  if (unreported > 0) report(DownloadEvent::Kind::Progress, std::nullopt, unreported);
  // Finished means that all bytes have arrived, not that they verified. The signature is decided
  // below, so a listener can see Finished and the download still fail.
  report(DownloadEvent::Kind::Finished, std::nullopt, 0);

  // Returning here destroys package, which removes the temporary file, as every earlier error
  // return after its creation does.
  if (auto verified = verifier->finish(); !verified) return unexpected(signature_error(std::move(verified).error()));
  return VerifiedPackage(std::move(*package));
}

stationeers::Result<Updater::NamedRelease, UpdateError> Updater::named_release(const UpdateRelease& release) const {
  auto key = parse_minisign_public_key(options_.pubkey);
  if (!key) return unexpected(signature_error(std::move(key).error()));
  auto signature = verify_release_signature(*key, release.signature, release.version, options_.platform);
  if (!signature) return unexpected(std::move(signature).error());
  return NamedRelease{*key, std::move(*signature)};
}

stationeers::Result<MinisignVerifier, UpdateError> Updater::start_verifier(const UpdateRelease& release) const {
  auto named = named_release(release);
  if (!named) return unexpected(std::move(named).error());
  // The verifier starts from the signature that named_release has just checked, so the name check
  // and the package check rest on the same one.
  auto verifier = MinisignVerifier::start(named->key, std::move(named->signature.signature));
  if (!verifier) return unexpected(signature_error(std::move(verifier).error()));
  return std::move(*verifier);
}

// The package is taken by value, so when install_over fails before the rename, the temporary file
// is removed as the parameter is destroyed.
stationeers::Result<void, UpdateError> Updater::install(VerifiedPackage package) const {
  return package.file_.install_over(options_.target);
}

stationeers::Result<void, UpdateError> Updater::download_and_install(const UpdateRelease& release,
                                                                     const DownloadProgress& progress) const {
  auto package = download(release, progress);
  if (!package) return unexpected(std::move(package).error());
  return install(std::move(*package));
}

}  // namespace quillmoor::shell
