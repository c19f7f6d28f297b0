#pragma once

// The wire form of the page bridge, the same for every backend and for the
// page's test server (no toolkit here).
//
// A call is a POST to quillmoor://localhost/__invoke/<name> whose body is the
// JSON arguments. It is answered with status 200 and the JSON answer, or with
// status 400 and the plain failure text. Channel messages go the other way as
// small scripts that hand a JSON text to the page's receiver.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "commands/dispatch.hpp"

namespace quillmoor::shell {

inline constexpr std::string_view invoke_path_prefix = "/__invoke/";
// The same call from the program's own page, answered with the rows as
// columns (status 200, application/octet-stream) by the commands that have
// that form (columns_form); any other name is "Command {} not found".
inline constexpr std::string_view columns_path_prefix = "/__columns/";
// A columns answer longer than this is read in parts of at most this many
// bytes: the first as the call's reply, which then carries the header below,
// the rest each by a POST to /__columns/<name>/<id>/<from>. Given whole, a
// real world's 20 MB reach the page in stretches that hold the web view's
// main thread for 100 ms and more.
inline constexpr std::size_t columns_part_bytes = std::size_t{1} << 20;
// "<id> <bytes in all>" of a columns answer read in parts.
inline constexpr std::string_view columns_held_header = "X-Quillmoor-Columns";
// A callback channel inside the arguments: the text "__channel__:<id>".
inline constexpr std::string_view channel_ref_prefix = "__channel__:";

// The operation name of an invoke request's path, percent-decoded; nullopt when
// the path is not an invoke path or names nothing.
std::optional<std::string> invoke_name_from_path(std::string_view path);
// The same for a columns path.
std::optional<std::string> columns_name_from_path(std::string_view path);

// A later part of a columns answer: the bytes from `from` of answer `id`.
struct ColumnsPart {
  std::string name;
  std::uint64_t id = 0;
  std::uint64_t from = 0;
};
// The part a path /__columns/<name>/<id>/<from> asks for; nullopt for any other path.
std::optional<ColumnsPart> columns_part_from_path(std::string_view path);

// A call of the command or shell operation `name`.
struct InvokeRoute {
  std::string name;
  // Asked for as columns; only a command with a columns form is routed so.
  bool columns = false;
};
// A file of the page: GET or HEAD of any path that is not a call's.
struct AssetRoute {
  std::string path;
};
// Answered at once with `status` and the plain `text`.
struct RefusedRoute {
  int status = 400;
  std::string text;
};
using Route = std::variant<InvokeRoute, ColumnsPart, AssetRoute, RefusedRoute>;

// Where a request to the program's own origin goes: the one routing of the
// window and of the page's test server. Calls, columns and their parts are
// POST requests under the two call prefixes (any other method there is 405,
// a path there that names nothing 404, a columns path of a command without
// that form the call's "Command {} not found"); everything else is a page
// file for GET and HEAD, and 405 for any other method.
Route route_request(std::string_view method, std::string_view path);

// The channel id of a channel reference text.
std::optional<std::uint32_t> parse_channel_ref(std::string_view text);

struct HttpReply {
  int status = 200;
  std::string_view content_type;
  std::string body;
  // The columns_held_header's value; empty when the reply has none.
  std::string columns_held;
};

// The two kinds of reply: a JSON answer text, or the failure text with which the
// page's call is rejected.
inline Reply ok_reply(std::string json) { return Reply{true, std::move(json)}; }
inline Reply failure_reply(std::string text) { return Reply{false, std::move(text)}; }

// A reply as the page's fetch receives it; the body moves, it is not copied.
HttpReply encode_reply(Reply reply);
// A refused request's reply: its status and plain text.
HttpReply encode_reply(RefusedRoute refused);
// The reply to a columns call: its bytes, or the failure as encode_reply gives it.
HttpReply encode_columns_reply(Reply reply);

// The columns answers being read in parts, one answer at a time: a later
// answer replaces the one held, and the last of its parts to be given frees
// it. The parts are where the command cut its answer (Reply::parts), else of
// columns_part_bytes each; the first reply's header names the answer, its
// length and where each later part starts: "<id> <length> <start>...". Used
// from one thread.
class ColumnsHold {
 public:
  // The reply to the columns call `name`: a failure as encode_reply gives it,
  // an answer of columns_part_bytes at most whole, a longer one held and its
  // first part given.
  HttpReply reply(std::string_view name, Reply reply);
  // A later part of the held answer, in any order, or a failure (status 404,
  // the command's own text for an answer let go) when `part` names no answer
  // held, a place where no part starts, or a part given already.
  HttpReply part(const ColumnsPart& part);
  // Bytes held now.
  std::size_t held_bytes() const { return bytes_.size(); }

 private:
  void release();

  std::uint64_t last_id_ = 0;
  std::string name_;
  std::size_t part_end(std::size_t index) const;

  std::string bytes_;
  std::vector<std::size_t> starts_;  // where each part starts, the first at 0
  std::vector<bool> served_;         // by part: given already (the first goes with the reply)
  std::size_t left_ = 0;             // parts not yet given
};

// The reply to a call of a program command: the dispatcher's, or the failure
// "Command {} not found" when no command has that name.
Reply command_reply(std::optional<Reply> handled, std::string_view name);

// `utf8` as a double-quoted script string literal that is also valid JSON and
// safe inside an HTML script element: quotes, backslashes, control characters,
// U+2028, U+2029 and "<" are escaped.
std::string js_string_literal(std::string_view utf8);

// The scripts that deliver channel message `index` (a JSON text) and the end
// mark (the number after the last message) to the page. Both end in "void 0"
// so the web view has no result to convert.
std::string channel_message_script(std::uint32_t channel, std::uint32_t index, std::string_view json);
std::string channel_end_script(std::uint32_t channel, std::uint32_t end);

// Is `uri` a page of the program's own origin (the only place the window may go)?
bool is_own_page_uri(std::string_view uri);

// The address the window loads first.
std::string start_page_uri(std::string_view page);

// Runs in every page before its own scripts: the receiver that buffers channel
// messages until the page's bridge module takes them, and the names of the
// commands the page calls for columns (bridge_init.js, built in, handed the
// names of columns_forms()).
std::string bridge_init_script();

}  // namespace quillmoor::shell
