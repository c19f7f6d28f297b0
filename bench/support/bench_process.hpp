#pragma once

// The measuring frame of the world benchmarks. Each measured phase runs in a
// fresh process (this program started again with an internal --phase flag), so
// the peak memory of one phase is not inflated by the generator or by another
// phase, and every phase starts from the same cold heap. The phase times its
// body with a steady clock and reads its memory from /proc/self/status; the
// parent collects one line per run and prints the comparison.
//
// Header-only: bench/CMakeLists.txt builds each bench/*.cpp as one program.

#include <fcntl.h>
#include <malloc.h>  // mallopt: the warm mode keeps freed heap pages
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace quillmoor::bench {

inline constexpr double kMiB = 1024.0 * 1024.0;

// Ends a benchmark that cannot go on: "program: message" on standard error, status 1.
[[noreturn]] inline void fail(const char* program, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", program, message.c_str());
  std::exit(1);
}

namespace detail {
// The running benchmark's name, as run_program was given it.
inline const char* program_name = "bench";
}  // namespace detail

// fail() under the name of the benchmark that run_program runs.
[[noreturn]] inline void fail(const std::string& message) { fail(detail::program_name, message); }

// The phase argument `i` as a count; a missing one ends the benchmark.
inline std::uint64_t phase_count(const std::vector<std::string>& args, std::size_t i) {
  if (i >= args.size()) fail("missing phase argument");
  return std::strtoull(args[i].c_str(), nullptr, 10);
}

// Measured runs of a warm phase, after its unmeasured first run.
inline constexpr int kWarmRuns = 2;

struct Options {
  bool smoke = false;
  double mb = 200;
  std::optional<std::string> phase;      // set in the measured child processes
  std::vector<std::string> phase_args;  // everything after --phase NAME

  // Rounds of the phases, taken in turn: one for a smoke run, else three.
  int rounds() const { return smoke ? 1 : 3; }
  // The generated world.xml's size in MB: 4 for a smoke run, else --mb and at least 1.
  double world_mb() const { return smoke ? 4 : std::max(mb, 1.0); }
};

// Understands --smoke, --mb N and the internal --phase NAME ARGS...; any other
// argument prints the usage and ends the program with status 2.
inline Options parse_options(int argc, char** argv, const char* usage) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--smoke") {
      options.smoke = true;
    } else if (arg == "--mb" && i + 1 < argc) {
      char* end = nullptr;
      options.mb = std::strtod(argv[++i], &end);
      if (end == argv[i] || *end != '\0' || !(options.mb > 0)) {
        std::fprintf(stderr, "%s", usage);
        std::exit(2);
      }
    } else if (arg == "--phase" && i + 1 < argc) {
      options.phase = argv[++i];
      for (++i; i < argc; ++i) options.phase_args.emplace_back(argv[i]);
    } else {
      std::fprintf(stderr, "%s", usage);
      std::exit(2);
    }
  }
  return options;
}

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when
// the object goes away.
class TempFolder {
 public:
  TempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qm-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct Memory {
  long rss_kb = 0;  // resident now
  long hwm_kb = 0;  // highest resident since start or the last reset
};

inline Memory read_memory() {
  Memory memory;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) memory.rss_kb = std::atol(line.c_str() + 6);
    if (line.rfind("VmHWM:", 0) == 0) memory.hwm_kb = std::atol(line.c_str() + 6);
  }
  return memory;
}

// The machine's load averages over 1, 5 and 15 minutes, as /proc/loadavg gives
// them: a figure taken on a busy machine says so beside it.
inline std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// "load average WHEN: L1 L5 L15 on N cores", the line a run starts with.
inline void print_load_average_with_cores(const char* when) {
  std::printf("load average %s: %s on %u cores\n", when, load_average().c_str(), std::thread::hardware_concurrency());
}

// "load average WHEN: L1 L5 L15", the line a run ends with.
inline void print_load_average(const char* when) { std::printf("load average %s: %s\n", when, load_average().c_str()); }

// Sets the peak back to what is resident now, so the next peak read belongs to
// what ran in between. False where the kernel does not offer it.
inline bool reset_peak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

// One measured run of a phase.
struct Measurement {
  double seconds = 0;
  long base_kb = 0;  // resident before the body
  long peak_kb = 0;  // highest resident while the body ran (whole process when no reset)
  bool peak_reset = false;

  double own_peak_mib() const { return (peak_reset ? peak_kb - base_kb : peak_kb) / 1024.0; }
};

template <class Body>
Measurement measure(Body&& body) {
  Measurement m;
  m.base_kb = read_memory().rss_kb;
  m.peak_reset = reset_peak();
  const auto start = std::chrono::steady_clock::now();
  body();
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.peak_kb = read_memory().hwm_kb;
  return m;
}

// The child's one line to its parent.
inline void report(const Measurement& m) {
  std::printf("measurement %.9f %ld %ld %d\n", m.seconds, m.base_kb, m.peak_kb, m.peak_reset ? 1 : 0);
  std::fflush(stdout);
}

// How a phase runs its body. Cold: once, in the fresh process, paying for
// every page it touches, as one command in the program does. Warm: freed heap
// pages are kept and the body runs once unmeasured first, so the measured runs
// show the work alone, without the cost of faulting memory in.
enum class Mode { Cold, Warm };

inline std::string_view to_string(Mode mode) { return mode == Mode::Cold ? "cold" : "warm"; }

inline Mode mode_from(std::string_view text) { return text == "warm" ? Mode::Warm : Mode::Cold; }

// Keeps freed memory in the heap instead of giving it back, so a later run
// reuses pages that are already mapped.
inline void keep_freed_heap_pages() {
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TOP_PAD, 64 << 20);
}

// Runs `body` as `mode` asks and reports each measured run. `body` takes no
// argument and returns a measurement; `between` runs after each run, unmeasured.
template <class Body, class Between>
void run_measured(Mode mode, int warm_runs, Body&& body, Between&& between) {
  if (mode == Mode::Warm) {
    keep_freed_heap_pages();
    body();
    between();
  }
  const int runs = mode == Mode::Warm ? warm_runs : 1;
  for (int i = 0; i < runs; ++i) {
    report(body());
    between();
  }
}

// Runs this program again as `--phase NAME ARGS...` and reads its measurements.
// Anything else the child prints on standard output is passed through; its
// standard error goes straight to ours. Nothing when the child fails.
inline std::optional<std::vector<Measurement>> run_phase(const std::string& name,
                                                         const std::vector<std::string>& args) {
  std::fflush(stdout);
  std::fflush(stderr);
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    std::perror("pipe");
    return std::nullopt;
  }
  std::vector<std::string> argv_text = {"bench", "--phase", name};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const pid_t child = ::fork();
  if (child < 0) {
    std::perror("fork");
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return std::nullopt;
  }
  if (child == 0) {
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::execv("/proc/self/exe", argv.data());
    std::perror("execv");
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  std::string output;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }

  std::vector<Measurement> results;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    Measurement m;
    int reset = 0;
    if (std::sscanf(line.c_str(), "measurement %lf %ld %ld %d", &m.seconds, &m.base_kb, &m.peak_kb, &reset) == 4) {
      m.peak_reset = reset != 0;
      results.push_back(m);
    } else {
      std::printf("%s\n", line.c_str());
    }
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "phase %s failed (status %d)\n", name.c_str(), status);
    return std::nullopt;
  }
  if (results.empty()) {
    std::fprintf(stderr, "phase %s printed no measurement\n", name.c_str());
    return std::nullopt;
  }
  return results;
}

// One measured phase of a program: its name after --phase and its body.
struct Phase {
  std::string_view name;
  int (*body)(const std::vector<std::string>& args);
};

// A benchmark's name (what its failures begin with) and its usage line.
struct Program {
  const char* name;
  const char* usage;
};

// A benchmark's main: `run` without --phase, else the phase of that name; an
// exception from either ends the program as fail() does.
inline int run_program(int argc, char** argv, const Program& named, int (*run)(const Options&),
                       std::initializer_list<Phase> phases) {
  const char* program = named.name;
  detail::program_name = program;
  const Options options = parse_options(argc, argv, named.usage);
  try {
    if (!options.phase) return run(options);
    for (const Phase& phase : phases) {
      if (phase.name == *options.phase) return phase.body(options.phase_args);
    }
    fail(program, "unknown phase " + *options.phase);
  } catch (const std::exception& error) {
    fail(program, error.what());
  }
}

// The best time and the highest own peak over the runs of one phase.
struct PhaseSummary {
  double best_seconds = 1e300;
  double peak_mib = 0;
  bool peak_reset = true;

  void add(const Measurement& m) {
    best_seconds = std::min(best_seconds, m.seconds);
    peak_mib = std::max(peak_mib, m.own_peak_mib());
    peak_reset = peak_reset && m.peak_reset;
  }
  void add(const std::vector<Measurement>& runs) {
    for (const Measurement& m : runs) add(m);
  }
};

// Runs the phase as run_phase does and adds its runs to `summary`; false when
// the phase failed.
inline bool run_phase_into(PhaseSummary& summary, const std::string& name, const std::vector<std::string>& args) {
  const auto runs = run_phase(name, args);
  if (runs) summary.add(*runs);
  return runs.has_value();
}

}  // namespace quillmoor::bench
