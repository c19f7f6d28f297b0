// qm-invoke: runs a JSON list of command calls against one fresh application
// state through the same dispatcher the window uses, and prints one line per
// call: {"ok":<answer>} or {"err":"<text>"}.
//
//   qm-invoke calls.json
//   echo '[{"cmd":"cmd_discover_saves","args":{}}]' | qm-invoke

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/dispatch.hpp"
#include "shell/bridge_protocol.hpp"
#include "state/app_state.hpp"
#include "state/logging.hpp"
#include "stationeers/durable_file.hpp"
#include "stationeers/json/json_writer.hpp"
#include "tool_main.hpp"

namespace {

int usage() {
  std::fputs("usage: qm-invoke [calls.json]   (reads standard input without a file)\n"
             "  calls.json: [{\"cmd\":\"cmd_load_world\",\"args\":{\"savePath\":\"/x/World.save\"}}, ...]\n",
             stderr);
  return 2;
}

// Appends everything `fd` holds up to its end to `into`: 0, or the errno of the
// read that failed (a folder fails its first read with EISDIR). The calls may
// come from a pipe, so nothing is asked of the descriptor but to be read.
int read_to_end(int fd, std::string& into) {
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return 0;
    into.append(buffer, static_cast<std::size_t>(got));
  }
}

// The calls, from the file `path` or, without one, standard input; false
// when they could not be read, which is said on standard error.
bool read_calls(const char* path, std::string& input) {
  int error = 0;
  if (path == nullptr) {
    error = read_to_end(STDIN_FILENO, input);
  } else {
    auto file = stationeers::open_descriptor(path, O_RDONLY);
    error = file ? read_to_end(file->get(), input) : file.error();
  }
  if (error == 0) return true;
  std::fprintf(stderr, "qm-invoke: cannot read %s: %s\n", path == nullptr ? "standard input" : path,
               stationeers::errno_text(error).c_str());
  return false;
}

// A call's arguments as JSON text again, written with a stack of our own: the
// JSON library's writer recurses, and arguments nested however deep must reach
// the dispatcher (which refuses them) instead of overflowing this tool's stack.
// Scalars and keys are written by the library, as before.
std::string arguments_text(const nlohmann::json& root) {
  struct Open {
    const nlohmann::json* value;
    nlohmann::json::const_iterator next;
  };
  std::string out;
  std::vector<Open> open;
  auto start = [&](const nlohmann::json& value) {
    if (!value.is_structured()) {
      out += value.dump();
      return;
    }
    out += value.is_array() ? '[' : '{';
    open.push_back({&value, value.cbegin()});
  };
  start(root);
  while (!open.empty()) {
    Open& top = open.back();
    if (top.next == top.value->cend()) {
      out += top.value->is_array() ? ']' : '}';
      open.pop_back();
      continue;
    }
    if (top.next != top.value->cbegin()) out += ',';
    const nlohmann::json& child = *top.next;
    if (top.value->is_object()) {
      out += nlohmann::json(top.next.key()).dump();
      out += ':';
    }
    ++top.next;
    start(child);  // may grow `open`: `top` is not used after this
  }
  return out;
}

int run(int argc, char** argv) {
  quillmoor::configure_logging();
  if (argc > 2) return usage();
  if (argc == 2) {
    std::string_view arg = argv[1];
    if (arg == "-h" || arg == "--help") return usage();
  }
  std::string input;
  if (!read_calls(argc == 2 ? argv[1] : nullptr, input)) return 2;

  nlohmann::json calls = nlohmann::json::parse(input, nullptr, /*allow_exceptions=*/false);
  if (calls.is_discarded() || !calls.is_array()) {
    std::fputs("qm-invoke: the input is not a JSON list of calls\n", stderr);
    return 2;
  }

  quillmoor::AppState state;
  for (const nlohmann::json& call : calls) {
    if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string()) {
      std::fputs("qm-invoke: each call needs a \"cmd\" text\n", stderr);
      return 2;
    }
    const std::string name = call["cmd"].get<std::string>();
    quillmoor::CommandPayload payload;
    payload.body = call.contains("args") ? arguments_text(call["args"]) : "{}";

    std::string line;
    const quillmoor::Reply reply = quillmoor::shell::command_reply(quillmoor::invoke_handler(state, name, payload), name);
    if (reply.ok) {
      // Written in pieces: a whole world's answer is some hundred megabytes,
      // and a copy inside the line would hold it twice.
      std::fputs("{\"ok\":", stdout);
      std::fwrite(reply.body.data(), 1, reply.body.size(), stdout);
      line = "}";
    } else {
      line = "{\"err\":";
      stationeers::json::write_string(line, reply.body);
      line += "}";
    }
    line.push_back('\n');
    // Each reply leaves at once: a later call that ends the process through
    // the fatal path must not take the replies before it along.
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0) return 1;
  }
  return 0;
}

}  // namespace

// A command's own exceptions end in the dispatcher (the fatal path); what
// this tool meets around them (memory running out for a whole answer, say)
// ends in the last catch.
int main(int argc, char** argv) {
  return quillmoor::tools::run_main("qm-invoke", [&] { return run(argc, argv); });
}
