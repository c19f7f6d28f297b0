#pragma once

// What the updater's tests talk to: a trusted test authority and its server,
// a server whose certificate names another host, one whose authority nobody
// trusts, and two minisign keys, the trusted one and another.

#include "shell/support/https_server.hpp"
#include "shell/support/minisign_keys.hpp"

namespace quillmoor::shell::testing {

struct UpdateNetwork {
  TestAuthority authority{"Quillmoor test authority"};
  TestAuthority stranger{"Untrusted test authority"};
  HttpsServer good{authority.issue("IP:127.0.0.1")};
  HttpsServer wrong_host{authority.issue("DNS:wrong.example")};
  HttpsServer untrusted{stranger.issue("IP:127.0.0.1")};
  MinisignTestKey trusted;
  MinisignTestKey other;
};

}  // namespace quillmoor::shell::testing
