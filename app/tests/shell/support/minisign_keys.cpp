/*
 * Builds throwaway minisign keys and signature files in memory with libsodium. A key or signature
 * file is put together as text around base64 records, and the whole text is then encoded in base64
 * once more. Signing makes two signatures, one of the message or its hash and one of that
 * signature plus the trusted comment. The options can change what is written without changing what
 * was signed.
 */
#include "shell/support/minisign_keys.hpp"

#include <sodium.h>

#include <stdexcept>
#include <vector>

namespace quillmoor::shell::testing {

namespace {

std::string_view as_text(const unsigned char* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Walks from the last byte to the first, high half before low: the id bytes 01 02 03 04 05 06 07
// 08 give 0807060504030201.
std::string hex_id(const std::array<unsigned char, 8>& id) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  // Minisign prints the id as a little-endian number.
  for (std::size_t i = id.size(); i-- > 0;) {
    text.push_back(digits[id[i] >> 4]);
    text.push_back(digits[id[i] & 0xF]);
  }
  return text;
}

}  // namespace

std::string base64(std::string_view bytes) {
  // The length libsodium gives counts a terminating zero, so empty input still needs a buffer of
  // one character.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

MinisignTestKey::MinisignTestKey() {
  // A repeated start returns 1, so making a second key is no failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium did not start");
  crypto_sign_keypair(public_.data(), secret_.data());
  randombytes_buf(key_id_.data(), key_id_.size());
}

std::string MinisignTestKey::public_key() const {
  std::string record = "Ed";
  record.append(as_text(key_id_.data(), key_id_.size()));
  record.append(as_text(public_.data(), public_.size()));
  std::string file = "untrusted comment: minisign public key " + hex_id(key_id_) + "\n" + base64(record) + "\n";
  return base64(file);
}

std::string MinisignTestKey::sign(std::string_view message, const SignOptions& options) const {
  std::vector<unsigned char> signed_bytes;
  if (options.prehashed) {
    signed_bytes.resize(crypto_generichash_BYTES_MAX);
    crypto_generichash(signed_bytes.data(), signed_bytes.size(), reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), nullptr, 0);
  } else {
    signed_bytes.assign(message.begin(), message.end());
  }
  std::array<unsigned char, 64> signature{};
  crypto_sign_detached(signature.data(), nullptr, signed_bytes.data(), signed_bytes.size(), secret_.data());

  // The second signature covers the 64 raw bytes and the comment without its "trusted comment: "
  // label.
  std::string global_message(as_text(signature.data(), signature.size()));
  global_message.append(options.trusted_comment);
  std::array<unsigned char, 64> global{};
  crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const unsigned char*>(global_message.data()),
                       global_message.size(), secret_.data());

  // The id lies outside both signatures, so writing another one leaves them unchanged.
  const auto& id = options.claimed_key_id ? *options.claimed_key_id : key_id_;
  std::string record = options.prehashed ? "ED" : "Ed";
  record.append(as_text(id.data(), id.size()));
  record.append(as_text(signature.data(), signature.size()));
  std::string file = "untrusted comment: signature from minisign secret key\n" + base64(record) + "\n" +
                     "trusted comment: " + options.written_comment.value_or(options.trusted_comment) + "\n" +
                     base64(as_text(global.data(), global.size())) + "\n";
  return base64(file);
}

}  // namespace quillmoor::shell::testing
