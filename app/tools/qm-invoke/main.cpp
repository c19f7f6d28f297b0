// qm-invoke: runs a JSON list of command calls against one fresh application
// state through the same dispatcher the window uses, and prints one line per
// call: {"ok":<answer>} or {"err":"<text>"}.
//
//   qm-invoke calls.json
//   echo '[{"cmd":"cmd_discover_saves","args":{}}]' | qm-invoke

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/dispatch.hpp"
#include "shell/bridge_protocol.hpp"
#include "state/app_state.hpp"
#include "state/logging.hpp"
#include "stationeers/json/json_writer.hpp"

namespace {

int usage() {
  std::fputs("usage: qm-invoke [calls.json]   (reads standard input without a file)\n"
             "  calls.json: [{\"cmd\":\"cmd_load_world\",\"args\":{\"savePath\":\"/x/World.save\"}}, ...]\n",
             stderr);
  return 2;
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

}  // namespace

int main(int argc, char** argv) {
  quillmoor::configure_logging();
  if (argc > 2) return usage();
  std::string input;
  if (argc == 2) {
    std::string_view arg = argv[1];
    if (arg == "-h" || arg == "--help") return usage();
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
      std::fprintf(stderr, "qm-invoke: cannot open %s\n", argv[1]);
      return 2;
    }
    input.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  } else {
    input.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }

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
