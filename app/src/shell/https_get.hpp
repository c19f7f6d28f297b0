#pragma once

// One HTTPS GET for the updater: HTTPS for the first request and for every
// redirect, the peer's certificate and host name verified, a size limit on the
// answer and timeouts that end a dead connection.

#include <cstdint>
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

class HttpsGet {
 public:
  // Receives the body in pieces; an error returned stops the transfer with it.
  using Sink = std::function<std::optional<UpdateError>(const HttpsGet& get, std::string_view chunk)>;

  HttpsGet(const HttpsClientSettings& settings, std::string url, std::uint64_t limit, Sink sink);

  // The final status after redirects, or why there is none.
  stationeers::Result<long, UpdateError> run();

  // While the sink runs: the answer's status and, when the server said, its length.
  long status() const;
  std::optional<std::uint64_t> content_length() const;

 private:
  static std::size_t on_write(char* data, std::size_t size, std::size_t count, void* self);

  const HttpsClientSettings& settings_;
  std::string url_;
  std::uint64_t limit_;
  Sink sink_;
  void* curl_ = nullptr;  // the HTTP client's handle during run()
  std::uint64_t received_ = 0;
  std::optional<UpdateError> failure_;
};

}  // namespace quillmoor::shell
