#pragma once

// What crosses the command boundary for one call: the payload the shell hands
// over and the reply it gets back. The dispatcher and the argument decoder both
// speak these; neither needs the other to name them.

#include <cstddef>
#include <string>
#include <vector>

namespace quillmoor {

// What the shell hands over for one call: the arguments as JSON text, or raw
// bytes when the page sent a byte payload.
struct CommandPayload {
  std::string body;
  bool raw_bytes = false;
  // The program's own page asks for the answer as columns, which only the
  // commands with a columns form have (columns_form); every other caller gets
  // the JSON answer.
  bool columns = false;
};

// One reply per matched call: a JSON answer text, or a plain failure text with
// which the page's call is rejected.
struct Reply {
  bool ok = false;
  std::string body;
  // A columns answer: where each of its parts after the first starts, as its
  // command cuts it (ascending, inside the body); empty for any other reply.
  std::vector<std::size_t> parts = {};
};

}  // namespace quillmoor
