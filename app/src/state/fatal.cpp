#include "state/fatal.hpp"

#include <signal.h>  // sigaction
#include <unistd.h>  // write

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>

#include "stationeers/archive/save_writer.hpp"

namespace quillmoor {

namespace {

// The line is put together in a buffer of its own and written at once; a
// message longer than the buffer is cut short.
class FatalLine {
 public:
  void append(std::string_view text) {
    for (char c : text) {
      if (used_ == sizeof buffer_ - 1) return;  // room for the line feed
      // One line, whatever the message held.
      buffer_[used_++] = c == '\n' || c == '\r' ? ' ' : c;
    }
  }

  [[noreturn]] void write_and_exit() {
    // Two threads can fail at once (a command and a worker of its parallel
    // loop): the first one ends the process, the other waits for that.
    static std::atomic_flag taken = ATOMIC_FLAG_INIT;
    if (taken.test_and_set()) {
      for (;;) ::pause();
    }
    // The command's unfinished files go with it: no destructor will remove them.
    stationeers::remove_unfinished_temporaries();
    buffer_[used_++] = '\n';
    for (std::size_t done = 0; done < used_;) {
      const ssize_t n = ::write(STDERR_FILENO, buffer_ + done, used_ - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
#ifdef QM_FUZZ_FATAL_ABORTS
    // Under the fuzzer a fatal error is a finding: aborting keeps its input.
    std::abort();
#else
    std::_Exit(kFatalExitStatus);
#endif
  }

 private:
  char buffer_[4096];
  std::size_t used_ = 0;
};

constexpr std::string_view kPrefix = "quillmoor: fatal internal error: ";

std::atomic<const std::string_view*> g_command{nullptr};

[[noreturn]] void terminate_through_fatal_path() {
  std::string_view message = "terminate called without an exception";
  if (const std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::bad_alloc&) {
      message = "out of memory";
    } catch (const std::exception& error) {
      message = error.what();
    } catch (...) {
      message = "unknown exception";
    }
  }
  const std::string_view* command = g_command.load();
  fatal_internal_error(command != nullptr ? *command : std::string_view("terminate"), message);
}

}  // namespace

void route_terminate_to_fatal_path() {
  static std::once_flag once;
  std::call_once(once, [] { std::set_terminate(terminate_through_fatal_path); });
}

namespace {

void on_termination_signal(int signal) { stationeers::end_process_for_signal(signal); }

}  // namespace

void route_termination_signals_to_cleanup() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
      struct sigaction current {};
      if (::sigaction(signal, nullptr, &current) != 0) continue;
      if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
      struct sigaction action {};
      action.sa_handler = on_termination_signal;
      ::sigemptyset(&action.sa_mask);
      // A signal held for a save's last instant returns to the threads it
      // interrupted: their system calls go on.
      action.sa_flags = SA_RESTART;
      ::sigaction(signal, &action, nullptr);
    }
  });
}

FatalContext::FatalContext(const std::string_view& name) : previous_(g_command.exchange(&name)) {}
FatalContext::~FatalContext() { g_command.store(previous_); }

void fatal_internal_error(std::string_view message) {
  FatalLine line;
  line.append(kPrefix);
  line.append(message);
  line.write_and_exit();
}

void fatal_internal_error(std::string_view context, std::string_view message) {
  FatalLine line;
  line.append(kPrefix);
  line.append(context);
  line.append(": ");
  line.append(message);
  line.write_and_exit();
}

}  // namespace quillmoor
