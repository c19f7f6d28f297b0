#pragma once

// What a release's signature says it is. The manifest's version is nobody's
// word: whoever answers for the endpoint, or for a host it redirects to, writes
// it. The trusted comment of the package's signature is signed with the release
// key, so its fields are the releaser's:
//
//   trusted comment: timestamp:1700000000 file:Quillmoor version:0.2.0 platform:linux-x86_64
//
// (fields apart by tabs or spaces, each "name:value"). A release is offered,
// and its package installed, only when the signature names the manifest's
// version and, when it names a platform, this build's; otherwise any package
// ever signed could be offered as any newer version.

#include <string_view>

#include "shell/minisign.hpp"
#include "shell/update_error.hpp"
#include "stationeers/result.hpp"

namespace quillmoor::shell {

// `signature_text` (the base64 text of a minisign signature file) parsed,
// checked as made with `key` over its own trusted comment, and that comment's
// fields compared with the release offered: every `version` field equal to
// `version` as semantic versions (at least one there), every `platform` field
// equal to `platform`.
stationeers::Result<MinisignSignature, UpdateError> verify_release_signature(const MinisignPublicKey& key,
                                                                             std::string_view signature_text,
                                                                             std::string_view version,
                                                                             std::string_view platform);

}  // namespace quillmoor::shell
