// qm-testserver: the page's end-to-end test server. Exists in test builds only.
//
//   qm-testserver DIST_DIR
//
// Binds 127.0.0.1 on a free port, prints one line
//   {"url":"http://127.0.0.1:<port>/","token":"<hex>"}
// and then serves DIST_DIR (the built page, with the window's start-up script
// in its head) and POST /__invoke/<command> with the program's own dispatcher
// and one application state, through the window's own bridge protocol
// (routes, reply codes, content types): 200 with the JSON answer, 400 with the
// failure text.
// Every request must carry the header X-Quillmoor-Token with the printed
// token; others get 403. Ends when its standard input closes or on SIGTERM.

#include <glib-unix.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "commands/dispatch.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/request_paths.hpp"
#include "state/app_state.hpp"
#include "state/logging.hpp"
#include "stationeers/file_io.hpp"
#include "stationeers/json/json_writer.hpp"
#include "tool_main.hpp"

namespace fs = std::filesystem;
namespace shell = quillmoor::shell;

namespace {

constexpr const char* token_header = "X-Quillmoor-Token";

// The page's own build output, read whole: no cap of a file from outside applies to it.
stationeers::Result<std::string, stationeers::FileReadError> read_page_file(const fs::path& file) {
  return stationeers::read_whole_file(file, std::numeric_limits<std::uint64_t>::max());
}

struct Server {
  fs::path dist;
  std::string token;
  quillmoor::AppState state;
  // The columns answer the page is reading in parts, as the window holds it.
  shell::ColumnsHold columns;
  GMainLoop* loop = nullptr;
};

std::string random_token() {
  std::random_device device;  // /dev/urandom here
  static constexpr char hex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 8; ++i) {
    unsigned value = device();
    for (int j = 0; j < 8; ++j, value >>= 4) token.push_back(hex[value & 0xF]);
  }
  return token;
}

void reply(SoupServerMessage* msg, unsigned status, std::string_view content_type, std::string_view body,
           std::string_view columns_held = {}) {
  soup_server_message_set_status(msg, status, nullptr);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  if (!columns_held.empty()) {
    soup_message_headers_replace(headers, std::string(shell::columns_held_header).c_str(),
                                 std::string(columns_held).c_str());
  }
  soup_server_message_set_response(msg, std::string(content_type).c_str(), SOUP_MEMORY_COPY, body.data(),
                                   body.size());
}

void reply(SoupServerMessage* msg, const shell::HttpReply& answer) {
  reply(msg, static_cast<unsigned>(answer.status), answer.content_type, answer.body, answer.columns_held);
}

// The file under `dist` that `path` names, or an empty path for anything that
// is not a plain relative file name inside it.
fs::path static_file(const fs::path& dist, std::string_view path) {
  if (path == "/" || path.empty()) return dist / "index.html";
  char* decoded = g_uri_unescape_string(std::string(path).c_str(), nullptr);
  if (decoded == nullptr) return {};
  std::string text(decoded);
  g_free(decoded);
  if (text.find('\\') != std::string::npos || text.find('\0') != std::string::npos) return {};
  fs::path relative;
  for (const auto& part : fs::path(text).relative_path()) {
    const std::string piece = part.string();
    if (piece.empty() || piece.front() == '.') return {};
    relative /= part;
  }
  if (relative.empty()) return {};
  std::error_code error;
  const fs::path file = dist / relative;
  if (!fs::is_regular_file(file, error)) return {};
  return file;
}

// `columns`: the page asked for the answer's rows as columns (route_request
// lets only commands with that form ask).
void serve_invoke(Server& server, SoupServerMessage* msg, std::string_view name, bool columns) {
  GBytes* bytes = soup_message_body_flatten(soup_server_message_get_request_body(msg));
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  quillmoor::CommandPayload payload;
  payload.body.assign(data == nullptr ? "" : data, size);
  g_bytes_unref(bytes);
  if (payload.body.empty()) payload.body = "{}";
  payload.columns = columns;

  std::fprintf(stderr, "qm-testserver: invoke %.*s\n", static_cast<int>(name.size()), name.data());
  // The window's own reply form: status, content type and body.
  quillmoor::Reply handled = shell::command_reply(quillmoor::invoke_handler(server.state, name, payload), name);
  const shell::HttpReply answer =
      columns ? server.columns.reply(name, std::move(handled)) : shell::encode_reply(std::move(handled));
  reply(msg, answer);
}

// The page with the window's start-up script first in its head, so the page
// finds the same receiver and column commands here as in the window (which
// injects the script itself). This server sends no content policy, so the
// script may stand inline.
std::string with_bridge_script(std::string page) {
  const std::string script = "<script>" + shell::bridge_init_script() + "</script>";
  const std::size_t head = page.find("<head>");
  page.insert(head == std::string::npos ? 0 : head + std::string_view("<head>").size(), script);
  return page;
}

void serve_page_file(Server& server, SoupServerMessage* msg, std::string_view path) {
  const fs::path file = static_file(server.dist, path);
  if (file.empty()) {
    reply(msg, 404, "text/plain; charset=utf-8", "not found");
    return;
  }
  auto read = read_page_file(file);
  if (!read) {
    const std::string text = "cannot read " + file.string() + ": " + stationeers::to_string(read.error());
    std::fprintf(stderr, "qm-testserver: %s\n", text.c_str());
    reply(msg, 500, "text/plain; charset=utf-8", text);
    return;
  }
  std::string body = std::move(*read);
  // Typed as the window types the embedded page.
  const std::string_view type = shell::content_type_for(file.string(), body);
  if (type == "text/html") body = with_bridge_script(std::move(body));
  reply(msg, 200, type, body);
}

void handle(SoupServer*, SoupServerMessage* msg, const char* raw_path, GHashTable*, gpointer data) {
  auto& server = *static_cast<Server*>(data);
  const char* token = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), token_header);
  if (token == nullptr || server.token != token) {
    reply(msg, 403, "text/plain; charset=utf-8", "missing or wrong test token");
    return;
  }
  // The window's own routing.
  shell::Route route = shell::route_request(soup_server_message_get_method(msg), raw_path == nullptr ? "/" : raw_path);
  if (auto* call = std::get_if<shell::InvokeRoute>(&route)) {
    serve_invoke(server, msg, call->name, call->columns);
  } else if (auto* part = std::get_if<shell::ColumnsPart>(&route)) {
    reply(msg, server.columns.part(*part));
  } else if (auto* asset = std::get_if<shell::AssetRoute>(&route)) {
    serve_page_file(server, msg, asset->path);
  } else {
    reply(msg, shell::encode_reply(std::get<shell::RefusedRoute>(std::move(route))));
  }
}

gboolean on_stdin(GIOChannel*, GIOCondition, gpointer data) {
  char buffer[256];
  const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
  if (n > 0) return G_SOURCE_CONTINUE;
  g_main_loop_quit(static_cast<Server*>(data)->loop);
  return G_SOURCE_REMOVE;
}

gboolean on_signal(gpointer data) {
  g_main_loop_quit(static_cast<Server*>(data)->loop);
  return G_SOURCE_REMOVE;
}

int run(int argc, char** argv) {
  quillmoor::configure_logging();
  if (argc != 2) {
    std::fputs("usage: qm-testserver DIST_DIR\n", stderr);
    return 2;
  }
  Server server;
  server.dist = argv[1];
  // The page must be there, and readable, before anybody is told where to find it.
  const fs::path page = server.dist / "index.html";
  if (auto read = read_page_file(page); !read) {
    const stationeers::FileReadError& error = read.error();
    if (error.kind == stationeers::FileReadError::Kind::System && error.code == std::errc::no_such_file_or_directory) {
      std::fprintf(stderr, "qm-testserver: %s has no index.html\n", argv[1]);
    } else {
      std::fprintf(stderr, "qm-testserver: cannot read %s: %s\n", page.c_str(), stationeers::to_string(error).c_str());
    }
    return 2;
  }
  server.token = random_token();

  SoupServer* soup = soup_server_new("server-header", "qm-testserver", nullptr);
  soup_server_add_handler(soup, nullptr, handle, &server, nullptr);
  GError* listen_error = nullptr;
  if (!soup_server_listen_local(soup, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &listen_error)) {
    std::fprintf(stderr, "qm-testserver: cannot listen: %s\n", listen_error->message);
    g_error_free(listen_error);
    return 1;
  }
  GSList* uris = soup_server_get_uris(soup);
  const int port = uris == nullptr ? 0 : g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));

  std::string line = "{\"url\":";
  stationeers::json::write_string(line, "http://127.0.0.1:" + std::to_string(port) + "/");
  line += ",\"token\":";
  stationeers::json::write_string(line, server.token);
  line += "}\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);

  server.loop = g_main_loop_new(nullptr, FALSE);
  GIOChannel* input = g_io_channel_unix_new(STDIN_FILENO);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, &server);
  g_unix_signal_add(SIGTERM, on_signal, &server);
  g_unix_signal_add(SIGINT, on_signal, &server);
  g_main_loop_run(server.loop);

  g_io_channel_unref(input);
  g_main_loop_unref(server.loop);
  soup_server_disconnect(soup);
  g_object_unref(soup);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return quillmoor::tools::run_main("qm-testserver", [&] { return run(argc, argv); });
}
