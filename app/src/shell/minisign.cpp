/*
 * Decodes minisign key and signature texts into fixed-size records and checks Ed25519 signatures
 * with libsodium. Both parsers undo an outer base64 layer, split the result into lines and decode
 * the inner base64 lines, refusing a wrong shape before any bytes are copied. A file is checked by
 * start(), then update() for each piece in order, then finish(), which ends with the same trusted
 * comment check that callers can also run alone. The prehashed flag read from the signature
 * decides whether update() hashes the pieces or stores them.
 */
#include "shell/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <optional>

namespace quillmoor::shell {

// The header reserves plain bytes for the hash state, and the methods below cast them to
// libsodium's type. A larger or more strictly aligned state would make those casts write out of
// bounds or misaligned.
static_assert(sizeof(crypto_generichash_state) <= 384 && alignof(crypto_generichash_state) <= 64,
              "the verifier's hash state does not fit this libsodium");

std::string to_string(const MinisignError& error) {
  switch (error.kind) {
    case MinisignError::Kind::PublicKey:
      return "the update public key is not a minisign public key: " + error.detail;
    case MinisignError::Kind::Signature:
      return "the update signature is not a minisign signature: " + error.detail;
    case MinisignError::Kind::KeyMismatch:
      return "The signature was created with a different key than the one provided";
    case MinisignError::Kind::Verification:
      return "The signature verification failed";
  }
  // Reached only if kind holds a value outside the enum.
  return {};
}

namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";
// Two bytes of algorithm, eight of key id, then the key: 42 in all. A signature record has the
// same head and 64 bytes after it, 74 in all.
constexpr std::size_t key_record_bytes = 2 + 8 + 32;
constexpr std::size_t signature_record_bytes = 2 + 8 + 64;

void init_sodium() {
  // Safe from any thread; a failure (no entropy source) does not matter here,
  // verification needs no randomness.
  static const bool ready = sodium_init() >= 0;
  (void)ready;
}

// The standard base64 text decoded; `whitespace` lets line breaks and spaces
// through (the outer text of a file may be wrapped).
std::optional<std::vector<unsigned char>> decode_base64(std::string_view text, bool whitespace) {
  // An upper bound, cut to the real length below. A key line of 56 characters gets 56 / 4 * 3 + 3
  // = 45 bytes and uses 42; the extra 3 cover a last group that is not full.
  std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), whitespace ? " \t\r\n" : nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  // Given an end pointer, libsodium stops at the first character it cannot use and still reports
  // success, so trailing text has to be refused here.
  if (end != text.data() + text.size()) return std::nullopt;
  out.resize(length);
  return out;
}

// The lines of a file, without their line ends; a last line end is no line.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The lines are views into `text` and are valid only as long as its bytes. An empty line in the
  // middle counts as a line, so it changes the number the parsers check.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // Without this stop, npos + 1 would wrap to 0, nothing would be removed and the loop would
    // never end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view as_text(const std::vector<unsigned char>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

stationeers::Unexpected<MinisignError> key_error(std::string detail) {
  return stationeers::unexpected(MinisignError{MinisignError::Kind::PublicKey, std::move(detail)});
}

stationeers::Unexpected<MinisignError> signature_error(std::string detail) {
  return stationeers::unexpected(MinisignError{MinisignError::Kind::Signature, std::move(detail)});
}

}  // namespace

stationeers::Result<MinisignPublicKey, MinisignError> parse_minisign_public_key(std::string_view base64_file) {
  init_sodium();
  auto file = decode_base64(base64_file, true);
  if (!file) return key_error("it is not base64 text");
  std::vector<std::string_view> lines = split_lines(as_text(*file));
  if (lines.size() != 2) return key_error("a key file has two lines");
  if (lines[0].substr(0, untrusted_prefix.size()) != untrusted_prefix) {
    return key_error("its first line is not an untrusted comment");
  }
  auto record = decode_base64(lines[1], false);
  // The exact size keeps the fixed offsets below in bounds: the key id is at 2 to 9 and the key at
  // 10 to 41.
  if (!record || record->size() != key_record_bytes) return key_error("its key line does not hold a key");
  if (std::memcmp(record->data(), "Ed", 2) != 0) return key_error("it is not an Ed25519 key");
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), record->data() + 2, key.key_id.size());
  std::memcpy(key.key.data(), record->data() + 10, key.key.size());
  return key;
}

stationeers::Result<MinisignSignature, MinisignError> parse_minisign_signature(std::string_view base64_file) {
  init_sodium();
  auto file = decode_base64(base64_file, true);
  if (!file) return signature_error("it is not base64 text");
  std::vector<std::string_view> lines = split_lines(as_text(*file));
  if (lines.size() != 4) return signature_error("a signature file has four lines");
  if (lines[0].substr(0, untrusted_prefix.size()) != untrusted_prefix) {
    return signature_error("its first line is not an untrusted comment");
  }
  if (lines[2].substr(0, trusted_prefix.size()) != trusted_prefix) {
    return signature_error("its third line is not a trusted comment");
  }
  auto record = decode_base64(lines[1], false);
  if (!record || record->size() != signature_record_bytes) {
    return signature_error("its signature line does not hold a signature");
  }
  MinisignSignature signature;
  // The case of the second letter alone selects the form, and with it what update() and finish()
  // do.
  if (std::memcmp(record->data(), "ED", 2) == 0) {
    signature.prehashed = true;
  } else if (std::memcmp(record->data(), "Ed", 2) == 0) {
    signature.prehashed = false;
  } else {
    return signature_error("its signature algorithm is neither ED nor Ed");
  }
  std::memcpy(signature.key_id.data(), record->data() + 2, signature.key_id.size());
  std::memcpy(signature.signature.data(), record->data() + 10, signature.signature.size());
  // Copied, because the line points into `file`, which is gone after the return.
  signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
  auto global = decode_base64(lines[3], false);
  // Unlike the signature line, this one is 64 bare bytes with no algorithm or key id in front.
  if (!global || global->size() != signature.global_signature.size()) {
    return signature_error("its last line does not hold the global signature");
  }
  std::memcpy(signature.global_signature.data(), global->data(), global->size());
  return signature;
}

stationeers::Result<void, MinisignError> verify_trusted_comment(const MinisignPublicKey& key,
                                                                const MinisignSignature& signature) {
  init_sodium();
  // The id only tells which key was meant and gives a clearer error; the proof is the signature
  // check below.
  if (signature.key_id != key.key_id) {
    return stationeers::unexpected(MinisignError{MinisignError::Kind::KeyMismatch, {}});
  }
  // The global signature covers the signature together with the trusted
  // comment, so the comment cannot be edited or moved to another file.
  std::vector<unsigned char> global_message(signature.signature.begin(), signature.signature.end());
  // The signed message is the 64 signature bytes followed by the comment without its "trusted
  // comment: " prefix, so a comment of 20 bytes makes a message of 84.
  global_message.insert(global_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(), global_message.size(),
                                  key.key.data()) != 0) {
    return stationeers::unexpected(MinisignError{MinisignError::Kind::Verification, {}});
  }
  return {};
}

MinisignVerifier::MinisignVerifier(const MinisignPublicKey& key, MinisignSignature signature)
    : key_(key), signature_(std::move(signature)) {
  if (signature_.prehashed) {
    // No key is used, and the output length set here, 64 bytes, must be the one finish() asks for.
    crypto_generichash_init(reinterpret_cast<crypto_generichash_state*>(hash_state_.data()), nullptr, 0,
                            crypto_generichash_BYTES_MAX);
  }
}

stationeers::Result<MinisignVerifier, MinisignError> MinisignVerifier::start(const MinisignPublicKey& key,
                                                                             MinisignSignature signature) {
  init_sodium();
  if (signature.key_id != key.key_id) {
    return stationeers::unexpected(MinisignError{MinisignError::Kind::KeyMismatch, {}});
  }
  return MinisignVerifier(key, std::move(signature));
}

// Where the file is cut into pieces does not matter, but their order does. In the legacy form
// memory grows with the whole file, since Ed25519 needs the full message at once.
void MinisignVerifier::update(std::span<const unsigned char> bytes) {
  if (signature_.prehashed) {
    crypto_generichash_update(reinterpret_cast<crypto_generichash_state*>(hash_state_.data()), bytes.data(),
                              bytes.size());
  } else {
    message_.insert(message_.end(), bytes.begin(), bytes.end());
  }
}

// Call it once, after the last update(): taking the digest ends the hash state, which cannot be
// continued.
stationeers::Result<void, MinisignError> MinisignVerifier::finish() {
  const auto failed = stationeers::unexpected(MinisignError{MinisignError::Kind::Verification, {}});
  int verified = -1;
  if (signature_.prehashed) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash_final(reinterpret_cast<crypto_generichash_state*>(hash_state_.data()), digest.data(),
                             digest.size());
    // In this form the signed message is the 64-byte digest itself, not the file.
    verified =
        crypto_sign_verify_detached(signature_.signature.data(), digest.data(), digest.size(), key_.key.data());
  } else {
    verified = crypto_sign_verify_detached(signature_.signature.data(), message_.data(), message_.size(),
                                           key_.key.data());
  }
  if (verified != 0) return failed;
  return verify_trusted_comment(key_, signature_);
}

}  // namespace quillmoor::shell
