#include "state/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quillmoor {

void fatal_internal_error(std::string_view message) {
  std::string line = "quillmoor: fatal internal error: ";
  line.append(message);
  // One line, whatever the message held.
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::_Exit(kFatalExitStatus);
}

}  // namespace quillmoor
