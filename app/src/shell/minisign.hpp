#pragma once

// Minisign signatures: the public key the program trusts, a signature file, and
// the checks an update package must pass before it is installed.
//
// Both the key and the signature travel as the standard base64 text of their
// whole file (the key file's two lines, the signature file's four). A
// signature is accepted only when its key id is that of the key, its Ed25519
// signature covers the file (its BLAKE2b-512 digest for the prehashed "ED"
// form, the raw bytes for the legacy "Ed" form) and its global signature
// covers that signature together with the trusted comment.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "stationeers/result.hpp"

namespace quillmoor::shell {

struct MinisignError {
  enum class Kind { PublicKey, Signature, KeyMismatch, Verification };
  Kind kind = Kind::Verification;
  std::string detail;  // what is wrong with a key or signature file
};
std::string to_string(const MinisignError& error);

using MinisignKeyId = std::array<unsigned char, 8>;

struct MinisignPublicKey {
  MinisignKeyId key_id{};
  std::array<unsigned char, 32> key{};
};

struct MinisignSignature {
  bool prehashed = true;  // "ED": the signature covers the BLAKE2b-512 digest
  MinisignKeyId key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<unsigned char, 64> global_signature{};
};

stationeers::Result<MinisignPublicKey, MinisignError> parse_minisign_public_key(std::string_view base64_file);
stationeers::Result<MinisignSignature, MinisignError> parse_minisign_signature(std::string_view base64_file);

// Checks that `signature` was made with `key` and that its trusted comment is
// the one signed with it. This needs no file, so a release's trusted comment
// can be trusted before its package is fetched.
stationeers::Result<void, MinisignError> verify_trusted_comment(const MinisignPublicKey& key,
                                                                const MinisignSignature& signature);

// Checks a file fed in pieces. The key id is compared when the check starts,
// so a package signed with another key is refused before it is fetched.
class MinisignVerifier {
 public:
  static stationeers::Result<MinisignVerifier, MinisignError> start(const MinisignPublicKey& key,
                                                                    MinisignSignature signature);

  void update(std::span<const unsigned char> bytes);
  // The signature over the file, then the global signature.
  stationeers::Result<void, MinisignError> finish();

 private:
  MinisignVerifier(const MinisignPublicKey& key, MinisignSignature signature);

  MinisignPublicKey key_;
  MinisignSignature signature_;
  // The prehashed form keeps a BLAKE2b state; the legacy form keeps the bytes.
  alignas(64) std::array<unsigned char, 384> hash_state_{};
  std::vector<unsigned char> message_;
};

}  // namespace quillmoor::shell
