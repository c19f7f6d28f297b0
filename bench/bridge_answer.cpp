// How long a large command answer takes to reach the page as a parsed object,
// and the longest stretch the window's main thread is blocked meanwhile.
//
// Opens the real window backend on a small page of its own (under its own Xvfb
// when no display is set), answers a synthetic command with 3 MB and 30 MB of
// JSON shaped like the vein overlay, and reads the times the page measured.
//
//   bridge_answer [--smoke]      (--smoke: small answers, one round)

#include <cstdio>

#ifndef QM_BENCH_WITH_SHELL

int main() {
  std::puts("bridge_answer: built without the window (QM_BUILD_WINDOW=OFF); skipped");
  return 0;
}

#else

#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app_context.hpp"
#include "support/display.hpp"
#include "shell/asset_table.hpp"
#include "shell/window_backend.hpp"

namespace {

using namespace quillmoor;
using namespace quillmoor::shell;

constexpr std::string_view bench_page = R"(<!doctype html>
<html lang="en"><head><meta charset="UTF-8"><title>Quillmoor</title>
<script type="module" src="/bench.js"></script></head><body><div id="app"></div></body></html>
)";

// The page side: the same call the bridge module makes (POST, then parse).
constexpr std::string_view bench_script = R"(
async function call(name, args) {
  const response = await fetch('/__invoke/' + name, { method: 'POST', body: JSON.stringify(args) });
  if (!response.ok) throw new Error(await response.text());
  return response.json();
}
const config = await call('bench_config', {});
// One small round first, so start-up work of the page and the web view is not counted.
await call('bench_answer', { bytes: config.warmup });
const results = [];
for (const bytes of config.sizes) {
  const times = [];
  for (let i = 0; i < config.repeats; i++) {
    const start = performance.now();
    const answer = await call('bench_answer', { bytes });
    const parsed = performance.now();
    if (!Array.isArray(answer.veins) || answer.veins.length === 0) throw new Error('bad answer');
    times.push(parsed - start);
  }
  results.push({ bytes, times });
}
await call('bench_report', { results });
)";

// A vein-overlay-like answer of at least `bytes` bytes.
std::string make_answer(std::size_t bytes) {
  std::string out = "{\"veins\":[";
  out.reserve(bytes + 256);
  for (std::uint32_t i = 0; out.size() < bytes; ++i) {
    if (i) out.push_back(',');
    out += "{\"world_x\":" + std::to_string(static_cast<int>(i % 4096) - 2048) +
           ",\"world_y\":" + std::to_string(i % 300) + ",\"world_z\":" + std::to_string(static_cast<int>(i * 7 % 4096) - 2048) +
           ",\"ore_name\":\"" + (i % 3 ? "Iron" : "Gold") +
           "\",\"is_surface\":false,\"is_touched\":true,\"total_blocks\":120,\"remaining_blocks\":" +
           std::to_string(i % 120) + ",\"min_drop\":1,\"max_drop\":4}";
  }
  out += "]}";
  return out;
}

// The longest stretch between two main-loop ticks, in microseconds.
struct Block {
  gint64 wall = 0;
  gint64 busy = 0;
};

struct Run {
  std::vector<std::size_t> sizes;
  int repeats = 5;
  std::map<std::size_t, std::string> answers;
  std::atomic<std::size_t> current{0};
  std::mutex mutex;
  std::map<std::size_t, Block> longest;  // per answer size
  std::string report;
  bool done = false;
};

constexpr std::size_t warmup_bytes = 100'000;
Run* run_state = nullptr;
gint64 last_tick = 0;
gint64 last_cpu = 0;

gint64 thread_cpu_us() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<gint64>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

// Ticks every millisecond on the main thread. Between two ticks the loop was
// either busy (its own CPU time) or waiting for a core on a loaded machine
// (wall time only); both are recorded.
gboolean tick(gpointer) {
  gint64 now = g_get_monotonic_time();
  gint64 cpu = thread_cpu_us();
  std::size_t size = run_state->current.load();
  if (last_tick != 0 && size != 0) {
    std::lock_guard lock(run_state->mutex);
    Block& block = run_state->longest[size];
    block.wall = std::max(block.wall, now - last_tick - 1000);
    block.busy = std::max(block.busy, cpu - last_cpu);
  }
  last_tick = now;
  last_cpu = cpu;
  return G_SOURCE_CONTINUE;
}

std::optional<Reply> handle(std::string_view command, const CommandPayload& payload) {
  if (command == "bench_config") {
    nlohmann::json config{{"sizes", run_state->sizes}, {"repeats", run_state->repeats}, {"warmup", warmup_bytes}};
    return Reply{true, config.dump()};
  }
  if (command == "bench_answer") {
    std::size_t bytes = nlohmann::json::parse(payload.body).at("bytes").get<std::size_t>();
    run_state->current = bytes;
    return Reply{true, run_state->answers.at(bytes)};
  }
  if (command == "bench_report") {
    run_state->current = 0;
    run_state->report = payload.body;
    run_state->done = true;
    quit_event_loop();
    return Reply{true, "null"};
  }
  return std::nullopt;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  Run run;
  run.sizes = smoke ? std::vector<std::size_t>{300'000, 3'000'000} : std::vector<std::size_t>{3'000'000, 30'000'000};
  run.repeats = smoke ? 1 : 5;
  for (std::size_t size : run.sizes) run.answers[size] = make_answer(size);
  run.answers[warmup_bytes] = make_answer(warmup_bytes);
  run_state = &run;

  pid_t xvfb = quillmoor::bench::ensure_display();
  if (xvfb < 0) {
    std::puts(smoke ? "bridge_answer: no display and no Xvfb; skipped" : "bridge_answer: no display and no Xvfb");
    return smoke ? 0 : 1;
  }
  // The web view's data goes to a folder of our own.
  char scratch[] = "/tmp/qm-bridge-bench.XXXXXX";
  if (mkdtemp(scratch)) {
    setenv("XDG_DATA_HOME", scratch, 1);
    setenv("XDG_CACHE_HOME", scratch, 1);
  }

  AssetTable table;
  table.entries.push_back(AssetEntry{"/index.html", brotli_compress(bench_page), bench_page.size()});
  table.entries.push_back(AssetEntry{"/bench.js", brotli_compress(bench_script), bench_script.size()});
  ShellSetup setup{build_app_context(std::move(table)), &handle, RegisteredServices{}, &argc, &argv};

  g_timeout_add(1, &tick, nullptr);
  g_timeout_add_seconds(smoke ? 60 : 300, [](gpointer) -> gboolean {
    quit_event_loop();
    return G_SOURCE_REMOVE;
  }, nullptr);
  auto ran = run_window(setup);
  int status = 0;
  if (!ran) {
    std::printf("bridge_answer: %s\n", ran.error().c_str());
    status = 1;
  } else if (!run.done) {
    std::puts("bridge_answer: the page never reported");
    status = 1;
  } else {
    auto report = nlohmann::json::parse(run.report).at("results");
    std::printf("%-10s %8s %10s %8s %17s %17s\n", "answer", "min ms", "median ms", "max ms", "main busy max ms",
                "main gap max ms");
    for (const auto& row : report) {
      std::size_t bytes = row.at("bytes").get<std::size_t>();
      std::vector<double> times = row.at("times").get<std::vector<double>>();
      const Block& block = run.longest[bytes];
      std::printf("%-10s %8.1f %10.1f %8.1f %17.1f %17.1f\n", (std::to_string(bytes / 1000) + " kB").c_str(),
                  *std::min_element(times.begin(), times.end()), median(times),
                  *std::max_element(times.begin(), times.end()), block.busy / 1000.0, block.wall / 1000.0);
    }
  }
  if (xvfb > 0) {
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
  }
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
  std::fflush(stdout);
  std::_Exit(status);
}

#endif

