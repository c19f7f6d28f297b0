#pragma once

// Minisign key pairs made at test time, and signature files made with them in
// the shapes a test needs: prehashed or legacy, honest or forged.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quillmoor::shell::testing {

struct SignOptions {
  bool prehashed = true;
  std::string trusted_comment = "timestamp:1700000000\tfile:Quillmoor";
  // Written in place of the signed trusted comment: an edited comment.
  std::optional<std::string> written_comment;
  // Written in place of the key's own id: a forgery that claims another key.
  std::optional<std::array<unsigned char, 8>> claimed_key_id;
};

class MinisignTestKey {
 public:
  MinisignTestKey();  // a fresh key pair

  const std::array<unsigned char, 8>& key_id() const { return key_id_; }
  // The base64 text of the public-key file, as the configuration holds it.
  std::string public_key() const;
  // The base64 text of a signature file for `message`.
  std::string sign(std::string_view message, const SignOptions& options = {}) const;

 private:
  std::array<unsigned char, 8> key_id_{};
  std::array<unsigned char, 32> public_{};
  std::array<unsigned char, 64> secret_{};
};

std::string base64(std::string_view bytes);

}  // namespace quillmoor::shell::testing
