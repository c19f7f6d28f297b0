#pragma once

// One HTTPS GET for the updater: HTTPS for the first request and for every
// redirect, the peer's certificate and host name verified, a size limit on the
// answer and deadlines that end a dead or stalled transfer.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/update_error.hpp"
#include "stationeers/result.hpp"

namespace quillmoor::shell {

// Does `url` begin with "https://" (in any case) and hold more than that?
bool is_https(std::string_view url);
bool is_success_status(long status);

struct HttpsClientSettings {
  std::string user_agent;
  std::string ca_pem;  // trusted authorities in PEM; empty: the system's certificates
};

// How long a transfer may take; one that misses it fails as too slow.
struct TransferDeadline {
  std::chrono::milliseconds whole{0};  // the whole transfer: connect, TLS, headers and body; 0: no limit
  // Not 0: the transfer also ends once less than `least_bytes` of the answer
  // arrived in any `window` of time (counted from the start, before the first byte).
  std::uint64_t least_bytes = 0;
  std::chrono::milliseconds window{0};
};

class HttpsGet {
 public:
  // Receives the body in pieces; an error returned stops the transfer with it.
  using Sink = std::function<std::optional<UpdateError>(const HttpsGet& get, std::string_view chunk)>;

  HttpsGet(const HttpsClientSettings& settings, std::string url, std::uint64_t limit, TransferDeadline deadline,
           Sink sink);

  // The final status after redirects, or why there is none.
  stationeers::Result<long, UpdateError> run();

  // While the sink runs: the answer's status and, when the server said, its length.
  long status() const;
  std::optional<std::uint64_t> content_length() const;

 private:
  using Clock = std::chrono::steady_clock;

  static std::size_t on_write(char* data, std::size_t size, std::size_t count, void* self);
  // The HTTP client's progress report, at least about once a second: ends a
  // transfer that moves too little in a window.
  static int on_progress(void* self, std::int64_t, std::int64_t, std::int64_t, std::int64_t);

  const HttpsClientSettings& settings_;
  std::string url_;
  std::uint64_t limit_;
  TransferDeadline deadline_;
  Sink sink_;
  void* curl_ = nullptr;  // the HTTP client's handle during run()
  std::uint64_t received_ = 0;
  // How much of the answer had arrived, and when; the oldest entry is the last
  // one at least a window old, so what arrived since is what the window moved.
  std::deque<std::pair<Clock::time_point, std::uint64_t>> arrivals_;
  std::optional<UpdateError> failure_;
};

}  // namespace quillmoor::shell
