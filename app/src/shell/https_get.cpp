/*
 * Fetches one https address with libcurl and hands the body to a sink piece by piece. run()
 * prepares a handle and blocks while libcurl calls back: on_write adds to received_ and feeds the
 * sink, and on_progress compares that count with its own timed history to notice a stall. A
 * callback that ends the transfer stores the reason in failure_, which run() reports ahead of
 * libcurl's own code. curl_ is set only during the transfer, so that the sink can ask for status
 * and length.
 */
#include "shell/https_get.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>
#include <type_traits>

namespace quillmoor::shell {

namespace {

using stationeers::unexpected;

void init_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// curl_easy_setopt takes its value through variable arguments, so the compiler would not catch a
// callback whose parameter types differ from those libcurl calls with.
static_assert(std::is_same_v<curl_off_t, std::int64_t>, "on_progress is declared with curl_off_t as std::int64_t");

// The option is read as a long, which has 32 bits on some platforms: there 3000000000 ms becomes
// 2147483647 instead of wrapping to a negative number.
long clamped_milliseconds(std::chrono::milliseconds duration) {
  return static_cast<long>(std::min<std::chrono::milliseconds::rep>(duration.count(), LONG_MAX));
}

std::uint64_t count_ms(std::chrono::milliseconds duration) {
  return static_cast<std::uint64_t>(std::max<std::chrono::milliseconds::rep>(duration.count(), 0));
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

}  // namespace

bool is_https(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  // The bare scheme, 8 characters, is refused too, and the loop below can index the text without a
  // check.
  if (url.size() <= scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != scheme[i]) return false;
  }
  return true;
}

bool is_success_status(long status) { return status >= 200 && status < 300; }

// The settings are held by reference and must outlive this object.
HttpsGet::HttpsGet(const HttpsClientSettings& settings, std::string url, std::uint64_t limit,
                   TransferDeadline deadline, Sink sink)
    : settings_(settings), url_(std::move(url)), limit_(limit), deadline_(deadline), sink_(std::move(sink)) {}

stationeers::Result<long, UpdateError> HttpsGet::run() {
  if (!is_https(url_)) return unexpected(not_https_error(url_));
  init_curl();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return unexpected(request_error(url_, "the HTTP client could not start"));
  CURL* c = curl.get();
  char message[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, settings_.user_agent.c_str());
  // HTTPS only, for the first request and for every redirect.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_blob authorities{};
  if (!settings_.ca_pem.empty()) {
    authorities.data = const_cast<char*>(settings_.ca_pem.data());
    authorities.len = settings_.ca_pem.size();
    authorities.flags = CURL_BLOB_COPY;
    curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &authorities);
  }
  // A dead or stalled server fails the transfer rather than holding the
  // update for good. The whole deadline covers name resolution, connecting
  // and TLS too. The client's own low-speed limit is not used for the window:
  // it compares a speed averaged over the last few seconds with a rate, so a
  // server that sends a burst now and then passes it while moving less than
  // the window asks; the bytes that arrived in the window are counted instead.
  if (deadline_.whole.count() > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, clamped_milliseconds(deadline_.whole));
  if (deadline_.least_bytes > 0) {
    // Stands for zero bytes at the start. on_progress uses front() and back() unchecked, so the
    // deque must never be empty.
    arrivals_.assign(1, {Clock::now(), 0});
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &HttpsGet::on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  }
  // Can refuse an answer by its announced length before the body arrives; on_write still counts,
  // for answers that announce none.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit_));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &HttpsGet::on_write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
  curl_ = c;

  CURLcode code = curl_easy_perform(c);
  // Read before curl_ is cleared, because status() gives 0 without a handle.
  const long final_status = status();
  curl_ = nullptr;
  // Comes first because a callback that stops the transfer also makes `code` an error, whose
  // general text would hide the real reason.
  if (failure_) return unexpected(std::move(*failure_));
  if (code == CURLE_FILESIZE_EXCEEDED) return unexpected(too_large_error(url_, limit_));
  if (code == CURLE_OPERATION_TIMEDOUT && deadline_.whole.count() > 0) {
    return unexpected(too_slow_error(url_, UpdateError::SlowStep::Whole, count_ms(deadline_.whole)));
  }
  if (code != CURLE_OK) {
    std::string detail = message[0] != '\0' ? std::string(message) : std::string(curl_easy_strerror(code));
    return unexpected(request_error(url_, std::move(detail)));
  }
  return final_status;
}

long HttpsGet::status() const {
  long status = 0;
  if (curl_ != nullptr) curl_easy_getinfo(static_cast<CURL*>(curl_), CURLINFO_RESPONSE_CODE, &status);
  return status;
}

std::optional<std::uint64_t> HttpsGet::content_length() const {
  curl_off_t length = -1;
  if (curl_ != nullptr) curl_easy_getinfo(static_cast<CURL*>(curl_), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (length < 0) return std::nullopt;
  return static_cast<std::uint64_t>(length);
}

std::size_t HttpsGet::on_write(char* data, std::size_t size, std::size_t count, void* self) {
  auto* get = static_cast<HttpsGet*>(self);
  const std::size_t length = size * count;
  // Counted before the sink runs, so a chunk that crosses the limit is dropped whole: with a limit
  // of 100 and 90 received, a chunk of 20 makes 110 and none of it is passed on.
  get->received_ += length;
  if (get->received_ > get->limit_) {
    get->failure_ = too_large_error(get->url_, get->limit_);
    return 0;
  }
  if (auto error = get->sink_(*get, std::string_view(data, length))) {
    get->failure_ = std::move(*error);
    return 0;
  }
  return length;
}

int HttpsGet::on_progress(void* self, std::int64_t, std::int64_t, std::int64_t, std::int64_t) {
  auto* get = static_cast<HttpsGet*>(self);
  auto& arrivals = get->arrivals_;
  const Clock::time_point now = Clock::now();
  // Our own count, not the client's, which starts again at each redirect.
  const std::uint64_t bytes = get->received_;
  if (bytes > arrivals.back().second) arrivals.emplace_back(now, bytes);
  const Clock::time_point window_start = now - get->deadline_.window;
  while (arrivals.size() > 1 && arrivals[1].first <= window_start) arrivals.pop_front();
  // With 1000 bytes asked per 10 s and 1500 arriving at 4 s, the check at 10 s measures from (0 s,
  // 0) and passes. At 14 s the entry (4 s, 1500) has become the front, nothing came since, and the
  // transfer ends. Before a full window has passed, the front is too young to fail.
  if (arrivals.front().first <= window_start && bytes - arrivals.front().second < get->deadline_.least_bytes) {
    get->failure_ = too_slow_error(get->url_, UpdateError::SlowStep::Stalled, count_ms(get->deadline_.window),
                                   get->deadline_.least_bytes);
    return 1;
  }
  return 0;
}

}  // namespace quillmoor::shell
