#pragma once

// What a release's signature says it is. The manifest's version is nobody's
// word: whoever answers for the endpoint, or for a host it redirects to, writes
// it. The trusted comment of the package's signature is signed with the release
// key, so its fields are the releaser's:
//
//   trusted comment: timestamp:1700000000 file:Quillmoor version:0.2.0 platform:linux-x86_64
//
// (fields apart by tabs or spaces and nothing else, each "name:value" with the
// name spelt exactly so). A release is offered, and its package installed,
// only when the signature names the manifest's version and this build's
// platform; otherwise any package ever signed could be offered as any newer
// version, and any platform's package to every platform.

#include <string>
#include <string_view>

#include "shell/minisign.hpp"
#include "shell/update_error.hpp"
#include "stationeers/result.hpp"

namespace quillmoor::shell {

// A signature made with the release key whose comment names the release offered.
struct ReleaseSignature {
  MinisignSignature signature;
  std::string version;  // the version the comment names, as signed (build metadata included)
};

// `signature_text` (the base64 text of a minisign signature file) parsed,
// checked as made with `key` over its own trusted comment, and that comment's
// fields compared with the release offered: every `version` field the very
// text `version`, a semantic version, and every `platform` field `platform`,
// with at least one of each there.
stationeers::Result<ReleaseSignature, UpdateError> verify_release_signature(const MinisignPublicKey& key,
                                                                            std::string_view signature_text,
                                                                            std::string_view version,
                                                                            std::string_view platform);

}  // namespace quillmoor::shell
