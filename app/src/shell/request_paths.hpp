#pragma once

// Request paths of the program's own origin as the bridge reads them: clean-up,
// table keys and the content type of an answer. Shared by the window, which
// serves the embedded page, and the page's test server, which serves the built
// one.

#include <string>
#include <string_view>

namespace quillmoor::shell {

// The request path with one trailing "/" removed and percent-escapes decoded
// (bytes that are not UTF-8 become U+FFFD); "" becomes "index.html", otherwise
// the leading "/" is dropped.
std::string normalize_request_path(std::string_view request_path);

// A path as a table key: its components ("/" or "\" separate them; empty and
// "." components go) joined by "/" behind a leading "/".
std::string asset_key(std::string_view path);

// The MIME type of an answer: from the content's leading bytes when they are a
// known signature (not for ".svg" paths), else from the requested extension.
std::string_view content_type_for(std::string_view request_path, std::string_view bytes);

}  // namespace quillmoor::shell
