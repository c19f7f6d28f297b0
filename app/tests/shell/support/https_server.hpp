#pragma once

// A loopback HTTPS server for the updater's tests, with certificates made at
// test time: a test authority, server certificates it issues for any host
// name or address, and a second authority that nobody trusts.

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace quillmoor::shell::testing {

// A certificate and its private key, in PEM.
struct TestCertificate {
  std::string certificate_pem;
  std::string key_pem;
};

class TestAuthority {
 public:
  explicit TestAuthority(std::string name);
  ~TestAuthority();
  TestAuthority(const TestAuthority&) = delete;
  TestAuthority& operator=(const TestAuthority&) = delete;

  const std::string& certificate_pem() const { return certificate_pem_; }
  // A server certificate for `subject_alt_name`, such as "IP:127.0.0.1" or "DNS:wrong.example".
  TestCertificate issue(std::string_view subject_alt_name) const;

 private:
  struct Keys;
  std::unique_ptr<Keys> keys_;
  std::string certificate_pem_;
};

struct TestResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // A stalled server: when not 0, the head and the first `drip_after` bytes
  // of the body go out at once, then the rest one byte at a time this far
  // apart, until the client hangs up.
  std::chrono::milliseconds drip{0};
  std::size_t drip_after = 0;
};

// Serves the answers set with `answer` on 127.0.0.1, one connection at a time
// (a stalled answer holds the next connection until its client hangs up); a
// path without an answer gets 404.
class HttpsServer {
 public:
  explicit HttpsServer(const TestCertificate& certificate);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  // "https://127.0.0.1:<port><path>" (and "http://..." for a plain address).
  std::string url(std::string_view path, std::string_view scheme = "https") const;
  void answer(std::string path, TestResponse response);
  // How many requests for `path` arrived.
  int hits(std::string_view path) const;

 private:
  void serve();
  void serve_one(int client);

  struct Tls;
  std::unique_ptr<Tls> tls_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::map<std::string, TestResponse, std::less<>> answers_;
  std::map<std::string, int, std::less<>> hits_;
  std::thread thread_;
};

}  // namespace quillmoor::shell::testing
