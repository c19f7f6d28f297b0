// The desktop program's entry point.

#include "shell/startup.hpp"

namespace quillmoor {

// The process entry: start-up and the window's event loop, until the window closes.
[[noreturn]] void app_main(int argc, char** argv) { shell::run(argc, argv); }

}  // namespace quillmoor

int main(int argc, char** argv) { quillmoor::app_main(argc, argv); }
