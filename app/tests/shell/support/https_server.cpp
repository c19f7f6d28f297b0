/*
 * Runs a small HTTPS server on the loopback interface for tests, with certificates made in memory.
 * A TestAuthority signs itself and issues PEM pairs; an HttpsServer loads one pair, takes a free
 * port and starts one thread that accepts, answers a single request and closes. Tests set answers
 * and read hit counts from their own threads while that thread serves, so both maps are guarded by
 * one mutex. Shutdown has a fixed order: raise the stop flag, wake the accept, join the thread,
 * then close the listener.
 */
#include "shell/support/https_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <stdexcept>
#include <string_view>

namespace quillmoor::shell::testing {

namespace {

// Gives unique_ptr the right OpenSSL release call, so the handle is freed even when a later
// `require` throws.
struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;

void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test TLS set-up failed: ") + what);
}

Pkey new_key() {
  Pkey key(EVP_EC_gen("P-256"));
  require(key != nullptr, "key generation");
  return key;
}

// For a self-signed certificate `issuer` is `cert` itself. The context lets values such as "hash"
// and "keyid:always" be worked out from the two certificates. X509_add_ext stores a copy, so the
// extension made here is still ours to free.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  require(extension != nullptr, "certificate extension");
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

// A certificate for `key` named `common_name`, signed by `issuer_key`;
// `issuer` null makes it self-signed.
Cert make_certificate(EVP_PKEY* key, const std::string& common_name, X509* issuer, EVP_PKEY* issuer_key,
                      bool authority, std::string_view subject_alt_name) {
  // Shared by all authorities in the process, so no two certificates from the same issuer carry
  // the same serial number, even when made on different threads.
  static std::atomic<long> serial{1};
  Cert cert(X509_new());
  // The field counts from zero: 2 means X.509 version 3, which extensions require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
  // Validity starts an hour in the past to tolerate small clock differences and ends a day from
  // now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name.c_str()),
                             -1, -1, 0);
  // Without an issuer the certificate is its own signer, so its subject name must already be set
  // when it is copied as the issuer name.
  X509* signer = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  if (authority) {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(cert.get(), signer, NID_basic_constraints, "CA:FALSE");
    add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    // Takes OpenSSL's own notation, such as "DNS:localhost". The copy into a string supplies the
    // terminating zero that a string_view need not have.
    add_extension(cert.get(), signer, NID_subject_alt_name, std::string(subject_alt_name).c_str());
  }
  add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
  // Copies the issuer's subject key identifier, which the authority received from the line above
  // when its own certificate was made.
  if (issuer != nullptr) add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  // Signing comes last because the signature covers all fields and extensions set before it.
  // Success returns the signature's size, hence the test for more than zero.
  require(X509_sign(cert.get(), issuer_key, EVP_sha256()) > 0, "signing a certificate");
  return cert;
}

template <class Write>
std::string to_pem(Write write) {
  BIO* bio = BIO_new(BIO_s_mem());
  require(write(bio) == 1, "writing PEM");
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  // The bytes belong to the BIO, so they are copied out before it is freed.
  std::string pem(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return pem;
}

std::string cert_pem(X509* cert) {
  return to_pem([cert](BIO* bio) { return PEM_write_bio_X509(bio, cert); });
}

std::string key_pem(EVP_PKEY* key) {
  // No cipher is given, so the key is written unencrypted and can be read back without a password.
  return to_pem(
      [key](BIO* bio) { return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr); });
}

const char* reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    default:
      return "Status";
  }
}

}  // namespace

struct TestAuthority::Keys {
  Pkey key;
  Cert cert;
};

TestAuthority::TestAuthority(std::string name) : keys_(std::make_unique<Keys>()) {
  keys_->key = new_key();
  keys_->cert = make_certificate(keys_->key.get(), name, nullptr, keys_->key.get(), true, {});
  certificate_pem_ = cert_pem(keys_->cert.get());
}

TestAuthority::~TestAuthority() = default;

// Each call makes a new key. Only PEM text is returned, so the result stays usable after the
// authority is gone.
TestCertificate TestAuthority::issue(std::string_view subject_alt_name) const {
  Pkey key = new_key();
  Cert cert =
      make_certificate(key.get(), "quillmoor test server", keys_->cert.get(), keys_->key.get(), false, subject_alt_name);
  return {cert_pem(cert.get()), key_pem(key.get())};
}

struct HttpsServer::Tls {
  SSL_CTX* context = nullptr;
  // SSL_CTX_free accepts null, which matters when the constructor throws before a context exists.
  ~Tls() { SSL_CTX_free(context); }
};

HttpsServer::HttpsServer(const TestCertificate& certificate) : tls_(std::make_unique<Tls>()) {
  // A client that hangs up mid-answer must not end the test process.
  std::signal(SIGPIPE, SIG_IGN);
  tls_->context = SSL_CTX_new(TLS_server_method());
  require(tls_->context != nullptr, "TLS context");
  // The BIO reads the caller's string in place, so the text must stay alive until the BIO is
  // freed.
  BIO* cert_bio = BIO_new_mem_buf(certificate.certificate_pem.data(), static_cast<int>(certificate.certificate_pem.size()));
  Cert cert(PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr));
  BIO_free(cert_bio);
  BIO* key_bio = BIO_new_mem_buf(certificate.key_pem.data(), static_cast<int>(certificate.key_pem.size()));
  Pkey key(PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr));
  BIO_free(key_bio);
  require(cert && key, "reading the server certificate");
  require(SSL_CTX_use_certificate(tls_->context, cert.get()) == 1, "server certificate");
  // Set after the certificate, so OpenSSL also checks that the two match. The context holds its
  // own references, and the local handles may go.
  require(SSL_CTX_use_PrivateKey(tls_->context, key.get()) == 1, "server key");

  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  require(listener_ >= 0, "socket");
  // The port stays zero, so the kernel picks a free one; getsockname reads it back below.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  require(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind");
  require(::listen(listener_, 16) == 0, "listen");
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // Started last, since serve uses the listener and the TLS context. The socket already listens,
  // so early clients queue.
  thread_ = std::thread([this] { serve(); });
}

HttpsServer::~HttpsServer() {
  // Set before the shutdown, so that the woken accept finds it and the loop ends.
  stopping_ = true;
  // Wakes the blocked accept.
  ::shutdown(listener_, SHUT_RDWR);
  // Joining before the close keeps the descriptor number from being reused while the thread may
  // still accept on it.
  thread_.join();
  ::close(listener_);
}

std::string HttpsServer::url(std::string_view path, std::string_view scheme) const {
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void HttpsServer::answer(std::string path, TestResponse response) {
  std::lock_guard lock(mutex_);
  // Replaces any earlier answer for the path. Keys are compared with the raw request target, so
  // "/a" and "/a?x=1" are different entries.
  answers_[std::move(path)] = std::move(response);
}

int HttpsServer::hits(std::string_view path) const {
  std::lock_guard lock(mutex_);
  auto it = hits_.find(path);
  return it == hits_.end() ? 0 : it->second;
}

void HttpsServer::serve() {
  while (!stopping_) {
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (stopping_) return;
      continue;
    }
    // Connections are handled one after another, so a slowly dripped answer holds up the next
    // client.
    serve_one(client);
    ::close(client);
  }
}

void HttpsServer::serve_one(int client) {
  SSL* ssl = SSL_new(tls_->context);
  SSL_set_fd(ssl, client);
  // A client that refuses the certificate ends here.
  if (SSL_accept(ssl) != 1) {
    // The error queue belongs to the thread, and leftovers would blur the result of later
    // connections.
    ERR_clear_error();
    SSL_free(ssl);
    return;
  }
  std::string request;
  char buffer[4096];
  // Stops at the blank line that ends the headers; a request body is not waited for. The size
  // limit ends the loop for endless headers.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 64 * 1024) {
    int n = SSL_read(ssl, buffer, sizeof buffer);
    if (n <= 0) break;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  // "GET /path HTTP/1.1"
  std::size_t start = request.find(' ');
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so two characters from 4 give "/a". If either
  // space is absent the path becomes "/".
  std::size_t end = start == std::string::npos ? start : request.find(' ', start + 1);
  std::string path = end == std::string::npos ? "/" : request.substr(start + 1, end - start - 1);

  TestResponse response{404, {}, "not found"};
  {
    // The answer is copied under the lock, so a test may replace it during sending. The hit is
    // counted before any byte goes out.
    std::lock_guard lock(mutex_);
    ++hits_[path];
    if (auto it = answers_.find(path); it != answers_.end()) response = it->second;
  }
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + reason_phrase(response.status) + "\r\n";
  // A 204 answer has no body, so its length header is left out and any configured body is dropped
  // below.
  if (response.status != 204) head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
  head += "Connection: close\r\n\r\n";
  std::string out = head + (response.status == 204 ? std::string() : response.body);
  auto send = [ssl](std::string_view bytes) {
    while (!bytes.empty()) {
      int n = SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()));
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  };
  const std::string_view all = out;
  // When dripping, the headers and the first drip_after body bytes go at once, the rest singly. A
  // 10-byte body with drip_after 4 sends 4, then 6 single bytes. The minimum covers a drip_after
  // longer than the body.
  const std::size_t at_once =
      response.drip.count() > 0 ? std::min(all.size(), head.size() + response.drip_after) : all.size();
  bool open = send(all.substr(0, at_once));
  for (std::size_t next = at_once; open && next < all.size(); ++next) {
    // Anything from the client now, its hang-up above all, ends the answer.
    pollfd wait{client, POLLIN, 0};
    // The poll doubles as the timer: 0 means the interval passed quietly and the next byte is due.
    // The stop flag is checked before each byte, so shutdown need not wait for the whole answer.
    if (stopping_ || ::poll(&wait, 1, static_cast<int>(response.drip.count())) != 0) break;
    open = send(all.substr(next, 1));
  }
  // Sends the TLS close notice without waiting for the client's.
  SSL_shutdown(ssl);
  SSL_free(ssl);
  ERR_clear_error();
}

}  // namespace quillmoor::shell::testing
