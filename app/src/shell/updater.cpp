#include "shell/updater.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>

#include <nlohmann/json.hpp>

namespace quillmoor::shell {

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

std::string to_string(const UpdateError& error) {
  switch (error.kind) {
    case UpdateError::Kind::NotHttps:
      return "the update address " + error.url + " is not an https address";
    case UpdateError::Kind::Request:
      return "the update request to " + error.url + " failed: " + error.detail;
    case UpdateError::Kind::NoRelease:
      return "Could not fetch a valid release JSON from the remote";
    case UpdateError::Kind::Manifest:
    case UpdateError::Kind::Signature:
    case UpdateError::Kind::File:
      return error.detail;
    case UpdateError::Kind::TooLarge:
      return "the answer from " + error.url + " is larger than the limit of " + std::to_string(error.limit) +
             " bytes";
    case UpdateError::Kind::Status:
      return "downloading the update from " + error.url + " failed with status " + std::to_string(error.status);
  }
  return {};
}

namespace {

using stationeers::unexpected;

UpdateError make_error(UpdateError::Kind kind, std::string url, std::string detail = {}) {
  UpdateError error;
  error.kind = kind;
  error.url = std::move(url);
  error.detail = std::move(detail);
  return error;
}

UpdateError status_error(std::string url, long status) {
  UpdateError error = make_error(UpdateError::Kind::Status, std::move(url));
  error.status = status;
  return error;
}

UpdateError manifest_error(std::string detail) { return make_error(UpdateError::Kind::Manifest, {}, std::move(detail)); }

UpdateError file_error(std::string what, int error_number) {
  return make_error(UpdateError::Kind::File, {}, what + ": " + std::strerror(error_number));
}

UpdateError signature_error(const MinisignError& error) {
  return make_error(UpdateError::Kind::Signature, {}, to_string(error));
}

// --- Semantic versions ----------------------------------------------------------

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string_view> pre_release;  // empty: a release
};

bool is_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A numeric part: digits without a leading zero.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (!is_digits(text) || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool is_identifier(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// MAJOR.MINOR.PATCH, an optional "-" pre-release and an optional "+" build.
std::optional<Version> parse_version(std::string_view text) {
  if (std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    for (std::string_view part : split(text.substr(plus + 1), '.')) {
      if (!is_identifier(part)) return std::nullopt;
    }
    text = text.substr(0, plus);
  }
  Version version;
  if (std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    for (std::string_view part : split(text.substr(dash + 1), '.')) {
      if (!is_identifier(part)) return std::nullopt;
      if (is_digits(part) && part.size() > 1 && part.front() == '0') return std::nullopt;
      version.pre_release.push_back(part);
    }
    text = text.substr(0, dash);
  }
  std::vector<std::string_view> core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = parse_number(core[0]);
  auto minor = parse_number(core[1]);
  auto patch = parse_number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

int compare_identifiers(std::string_view a, std::string_view b) {
  const bool a_number = is_digits(a);
  const bool b_number = is_digits(b);
  if (a_number && b_number) {
    // No leading zeros: the longer number is the larger one.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  if (a_number != b_number) return a_number ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// Precedence as semantic versioning orders it; build metadata does not count.
int compare(const Version& a, const Version& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, std::pair{a.minor, b.minor}, std::pair{a.patch, b.patch}}) {
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.pre_release.empty() != b.pre_release.empty()) return a.pre_release.empty() ? 1 : -1;
  for (std::size_t i = 0; i < a.pre_release.size() && i < b.pre_release.size(); ++i) {
    if (int c = compare_identifiers(a.pre_release[i], b.pre_release[i]); c != 0) return c;
  }
  if (a.pre_release.size() == b.pre_release.size()) return 0;
  return a.pre_release.size() < b.pre_release.size() ? -1 : 1;
}

// --- HTTPS ----------------------------------------------------------------------

bool is_https(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (url.size() <= scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != scheme[i]) return false;
  }
  return true;
}

void init_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// One GET. `sink` receives the body in pieces; returning an error stops the
// transfer with that error. The answer is the final status after redirects.
class HttpGet {
 public:
  using Sink = std::function<std::optional<UpdateError>(CURL* curl, std::string_view chunk)>;

  HttpGet(const UpdaterOptions& options, std::string url, std::uint64_t limit, Sink sink)
      : options_(options), url_(std::move(url)), limit_(limit), sink_(std::move(sink)) {}

  stationeers::Result<long, UpdateError> run() {
    if (!is_https(url_)) return unexpected(make_error(UpdateError::Kind::NotHttps, url_));
    init_curl();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return unexpected(request_error("the HTTP client could not start"));
    CURL* c = curl.get();
    char message[CURL_ERROR_SIZE] = {};
    const std::string agent = "Quillmoor-updater/" + options_.current_version.text();
    curl_easy_setopt(c, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
    // HTTPS only, for the first request and for every redirect.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_blob authorities{};
    if (!options_.ca_pem.empty()) {
      authorities.data = const_cast<char*>(options_.ca_pem.data());
      authorities.len = options_.ca_pem.size();
      authorities.flags = CURL_BLOB_COPY;
      curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &authorities);
    }
    // A dead connection fails rather than hanging the update for good.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit_));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &HttpGet::on_write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
    curl_ = c;

    CURLcode code = curl_easy_perform(c);
    if (failure_) return unexpected(std::move(*failure_));
    if (code == CURLE_FILESIZE_EXCEEDED) return unexpected(too_large());
    if (code != CURLE_OK) {
      std::string detail = message[0] != '\0' ? std::string(message) : std::string(curl_easy_strerror(code));
      return unexpected(request_error(std::move(detail)));
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    return status;
  }

 private:
  static std::size_t on_write(char* data, std::size_t size, std::size_t count, void* self) {
    auto* get = static_cast<HttpGet*>(self);
    const std::size_t length = size * count;
    get->received_ += length;
    if (get->received_ > get->limit_) {
      get->failure_ = get->too_large();
      return 0;
    }
    if (auto error = get->sink_(get->curl_, std::string_view(data, length))) {
      get->failure_ = std::move(*error);
      return 0;
    }
    return length;
  }

  UpdateError request_error(std::string detail) const {
    return make_error(UpdateError::Kind::Request, url_, std::move(detail));
  }
  UpdateError too_large() const {
    UpdateError error = make_error(UpdateError::Kind::TooLarge, url_);
    error.limit = limit_;
    return error;
  }

  const UpdaterOptions& options_;
  std::string url_;
  std::uint64_t limit_;
  Sink sink_;
  CURL* curl_ = nullptr;
  std::uint64_t received_ = 0;
  std::optional<UpdateError> failure_;
};

long status_of(CURL* curl) {
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

bool is_success(long status) { return status >= 200 && status < 300; }

// --- The manifest ---------------------------------------------------------------

std::optional<std::string> text_member(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

stationeers::Result<std::optional<UpdateRelease>, UpdateError> read_manifest(std::string_view body,
                                                                             const UpdaterOptions& options) {
  auto manifest = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (manifest.is_discarded()) return unexpected(manifest_error("the release manifest is not valid JSON"));
  if (!manifest.is_object()) return unexpected(manifest_error("the release manifest is not a JSON object"));
  auto version = text_member(manifest, "version");
  if (!version) return unexpected(manifest_error("the release manifest has no version"));
  auto newer = is_newer_version(*version, options.current_version);
  if (!newer) return unexpected(std::move(newer).error());
  if (!*newer) return std::optional<UpdateRelease>();

  // The package is given per platform, or once for every platform.
  const nlohmann::json* package = &manifest;
  if (auto platforms = manifest.find("platforms"); platforms != manifest.end()) {
    auto entry = platforms->is_object() ? platforms->find(options.platform) : platforms->end();
    if (!platforms->is_object() || entry == platforms->end() || !entry->is_object()) {
      return unexpected(manifest_error("the release manifest has no package for " + options.platform));
    }
    package = &*entry;
  }
  auto url = text_member(*package, "url");
  auto signature = text_member(*package, "signature");
  if (!url || url->empty() || !signature || signature->empty()) {
    return unexpected(manifest_error("the release manifest has no package for " + options.platform));
  }
  return std::optional<UpdateRelease>(UpdateRelease{
      std::move(*version),
      text_member(manifest, "notes"),
      text_member(manifest, "pub_date"),
      std::move(*url),
      std::move(*signature),
  });
}

// --- Files ----------------------------------------------------------------------

stationeers::Result<void, UpdateError> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(file_error("writing the update beside the program failed", errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

void sync_directory(const std::filesystem::path& directory) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    // The new file is in place either way; only its durability across a
    // power cut is in doubt.
    spdlog::warn("flushing {} after the update failed: {}", directory.string(), std::strerror(errno));
  }
  if (fd >= 0) ::close(fd);
}

// Progress is reported in pieces of at least this many bytes (and the rest at
// the end), so a large package does not flood the page with events.
constexpr std::uint64_t progress_step = 256u << 10;

}  // namespace

stationeers::Result<bool, UpdateError> is_newer_version(std::string_view candidate, const SemanticVersion& current) {
  auto offered = parse_version(candidate);
  if (!offered) {
    return unexpected(
        manifest_error("the release manifest's version \"" + std::string(candidate) + "\" is not a semantic version"));
  }
  Version running{current.major, current.minor, current.patch, {}};
  return compare(*offered, running) > 0;
}

VerifiedPackage::VerifiedPackage(VerifiedPackage&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {
  other.path_.clear();
}

VerifiedPackage::~VerifiedPackage() { discard(); }

void VerifiedPackage::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

Updater::Updater(UpdaterOptions options) : options_(std::move(options)) {}

stationeers::Result<std::optional<UpdateRelease>, UpdateError> Updater::check() const {
  for (const std::string& endpoint : options_.endpoints) {
    std::string body;
    HttpGet get(options_, endpoint, options_.manifest_limit, [&body](CURL*, std::string_view chunk) {
      body.append(chunk);
      return std::optional<UpdateError>();
    });
    auto status = get.run();
    if (!status) return unexpected(std::move(status).error());
    if (*status == 204) return std::optional<UpdateRelease>();
    if (is_success(*status)) return read_manifest(body, options_);
    spdlog::info("update endpoint {} answered status {}", endpoint, *status);
  }
  return unexpected(make_error(UpdateError::Kind::NoRelease, {}));
}

stationeers::Result<VerifiedPackage, UpdateError> Updater::download(const UpdateRelease& release,
                                                                    const DownloadProgress& progress) const {
  if (!is_https(release.url)) return unexpected(make_error(UpdateError::Kind::NotHttps, release.url));
  // Key and signature first: a package that cannot verify is not fetched.
  auto key = parse_minisign_public_key(options_.pubkey);
  if (!key) return unexpected(signature_error(key.error()));
  auto signature = parse_minisign_signature(release.signature);
  if (!signature) return unexpected(signature_error(signature.error()));
  auto verifier = MinisignVerifier::start(*key, std::move(*signature));
  if (!verifier) return unexpected(signature_error(verifier.error()));

  if (options_.target.empty()) {
    return unexpected(make_error(UpdateError::Kind::File, {}, "the update has no file to replace: the program's own path is unknown"));
  }
  const std::filesystem::path directory = options_.target.parent_path().empty() ? "." : options_.target.parent_path();
  std::string name = (directory / ("." + options_.target.filename().string() + ".update-XXXXXX")).string();
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return unexpected(file_error("cannot write the update beside " + options_.target.string(), errno));
  VerifiedPackage package(name, fd);  // removed again unless it verifies and is installed

  bool started = false;
  std::uint64_t unreported = 0;
  auto report = [&progress](DownloadEvent::Kind kind, std::optional<std::uint64_t> length, std::uint64_t chunk) {
    progress(DownloadEvent{kind, length, chunk});
  };
  auto start = [&](std::optional<std::uint64_t> length) {
    started = true;
    report(DownloadEvent::Kind::Started, length, 0);
  };
  HttpGet get(options_, release.url, options_.package_limit,
              [&](CURL* curl, std::string_view chunk) -> std::optional<UpdateError> {
                if (!started) {
                  // An error page is never written into the package.
                  if (long status = status_of(curl); !is_success(status)) {
                    return status_error(release.url, status);
                  }
                  curl_off_t length = -1;
                  curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
                  start(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                                    : std::nullopt);
                }
                if (auto written = write_all(fd, chunk); !written) return std::move(written).error();
                verifier->update({reinterpret_cast<const unsigned char*>(chunk.data()), chunk.size()});
                unreported += chunk.size();
                if (unreported >= progress_step) {
                  report(DownloadEvent::Kind::Progress, std::nullopt, unreported);
                  unreported = 0;
                }
                return std::nullopt;
              });
  auto status = get.run();
  if (!status) return unexpected(std::move(status).error());
  if (!is_success(*status)) return unexpected(status_error(release.url, *status));
  if (!started) start(0);
  if (unreported > 0) report(DownloadEvent::Kind::Progress, std::nullopt, unreported);
  report(DownloadEvent::Kind::Finished, std::nullopt, 0);

  if (auto verified = verifier->finish(); !verified) return unexpected(signature_error(verified.error()));
  return package;
}

stationeers::Result<void, UpdateError> Updater::install(VerifiedPackage package) const {
  const std::string target = options_.target.string();
  struct stat current {};
  if (::stat(options_.target.c_str(), &current) != 0) {
    return unexpected(file_error("installing the update failed: cannot read " + target, errno));
  }
  // The new file takes the old one's permission bits (it is executable).
  if (::fchmod(package.fd_, current.st_mode & 07777) != 0 || ::fsync(package.fd_) != 0) {
    return unexpected(file_error("installing the update failed: cannot finish the new " + target, errno));
  }
  int fd = std::exchange(package.fd_, -1);
  if (::close(fd) != 0) {
    return unexpected(file_error("installing the update failed: cannot finish the new " + target, errno));
  }
  if (::rename(package.path_.c_str(), options_.target.c_str()) != 0) {
    return unexpected(file_error("installing the update failed: cannot replace " + target, errno));
  }
  package.path_.clear();  // it is the target now
  sync_directory(options_.target.parent_path().empty() ? "." : options_.target.parent_path());
  return {};
}

stationeers::Result<void, UpdateError> Updater::download_and_install(const UpdateRelease& release,
                                                                     const DownloadProgress& progress) const {
  auto package = download(release, progress);
  if (!package) return unexpected(std::move(package).error());
  return install(std::move(*package));
}

}  // namespace quillmoor::shell
