// The Ores map end to end in the real window: the time from a click on the
// Ores tab to the simulated veins drawn, against qm-invoke running the same
// three commands (load, terrain snapshot, simulated veins; its answer written
// to a file), measured in one run on the sample installation at the game's
// own densities (2.35M simulated veins). Prints both times and their ratio,
// the longest stretch the page's main thread was busy meanwhile, whether the
// "Simulating procedural ore veins…" card showed, how often the window shows
// a new frame while the map is then dragged, the memory peaks of the web
// process, the window process and qm-invoke, and the machine's load averages
// at the start and the end.
//
// The window serves the embedded page with one script of its own added, which
// clicks the save and the tab as a user would and reports what it saw; it runs
// under its own Xvfb when no display is set.
//
//   ores_window [--smoke | --densest]
//     (--smoke: the sparse sample's few veins; --densest: the sample with as
//     many veins as the densest world's rules place, 3.16M)

#include <cstdio>

#ifndef QM_BENCH_WITH_SHELL

// Runs the same three commands in a qm-invoke child and then behind the real page, and prints the
// two side by side. The child finishes before the window opens, so they never compete for the
// machine. While the window runs, handle answers bench_mark and bench_report itself and passes
// other commands to the application state. The mark starts the clock for the per-command times;
// the report fills the file's globals and ends the event loop, after which main reads them. In a
// build without the window, only this stub is compiled, and it exits with 0.
int main() {
  std::puts("ores_window: built without the window (QM_BUILD_WINDOW=OFF); skipped");
  return 0;
}

#else

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/dispatch.hpp"
#include "shell/app_context.hpp"
#include "support/bench_process.hpp"
#include "support/display.hpp"
#include "shell/embedded_assets.hpp"
#include "shell/window_backend.hpp"
#include "state/app_state.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quillmoor;
using namespace quillmoor::shell;

// The user's part: pick the save, open the Ores tab, wait for the simulated
// veins in the status line and two frames more, report.
constexpr std::string_view driver_script = R"(
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
async function until(test) {
  for (;;) {
    const value = test();
    if (value) return value;
    await sleep(2);
  }
}
// The page's fetches, timed: sent, headers in, body read (the bridge reads every answer whole, the
// simulated veins in parts).
const fetched = [];
const pageFetch = globalThis.fetch.bind(globalThis);
globalThis.fetch = async (input, init) => {
  const entry = { name: String(input).replace(/^.*\/__/, ''), sent: performance.now() };
  fetched.push(entry);
  const response = await pageFetch(input, init);
  entry.headers = performance.now();
  for (const read of ['arrayBuffer', 'text']) {
    const original = response[read].bind(response);
    response[read] = async () => {
      const body = await original();
      entry.body = performance.now();
      return body;
    };
  }
  return response;
};
let watching = false;
let longest = 0;
const stretches = [];
let last = performance.now();
(function tick() {
  const now = performance.now();
  if (watching) {
    longest = Math.max(longest, now - last);
    if (now - last > 50) stretches.push({ from: last, to: now });
  }
  last = now;
  setTimeout(tick, 0);
})();
const save = await until(() => [...document.querySelectorAll('button.save')].find((b) => b.textContent.includes('Mars Colony')));
save.click();
await until(() => document.querySelector('.overview .title')?.textContent.includes('Mars Colony'));
await sleep(300);
let sawCard = false;
// The native side times the tab's commands from here.
await fetch('/__invoke/bench_mark', { method: 'POST', body: '{}' });
const started = performance.now();
watching = true;
document.querySelector('[data-tab="terrain"]').click();
const status = await until(() => {
  if (document.body.textContent.includes('Simulating procedural ore veins')) sawCard = true;
  const text = document.querySelector('.ores-map .status')?.textContent ?? '';
  return text.includes('simulated') ? text : null;
});
const shown = performance.now();
await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
const drawn = performance.now();
watching = false;
// Then a drag across the map, a frame a step: how often the window shows a new frame.
const canvas = document.querySelector('.ores-map canvas');
const box = canvas.getBoundingClientRect();
const press = (type, x, y) =>
  canvas.dispatchEvent(new PointerEvent(type, { clientX: x, clientY: y, button: 0, buttons: 1, pointerId: 1, bubbles: true }));
await sleep(500);
let x = box.left + box.width / 2;
let y = box.top + box.height / 2;
press('pointerdown', x, y);
const frames = [];
for (let i = 0; i < 150; i += 1) {
  frames.push(await new Promise((resolve) => requestAnimationFrame(resolve)));
  x += 6;
  y += i % 40 < 20 ? 3 : -3;
  press('pointermove', x, y);
}
press('pointerup', x, y);
const intervals = frames.slice(1).map((t, i) => t - frames[i]).sort((a, b) => a - b);
const quantile = (q) => intervals[Math.min(intervals.length - 1, Math.floor(q * intervals.length))];
await fetch('/__invoke/bench_report', {
  method: 'POST',
  body: JSON.stringify({
    ms: drawn - started,
    shown: shown - started,
    pan: { p50: quantile(0.5), p95: quantile(0.95), max: intervals[intervals.length - 1] },
    stretches: stretches.map((t) => ({ from: t.from - started, to: t.to - started })),
    longest,
    sawCard,
    status,
    fetched: fetched
      .filter((f) => f.sent >= started && f.body !== undefined)
      .map((f) => ({ name: f.name, sent: f.sent - started, headers: f.headers - started, body: f.body - started })),
  }),
});
)";

// Both values are high-water marks read once, when bench_report arrives, and stay 0 if it never
// does.
struct Peaks {
  long web_kib = 0;
  long window_kib = 0;
};

// Empty until the page reports; main takes an empty body after the loop has ended to mean that the
// time limit came first.
std::string report_body;
Peaks peaks;

// A field of /proc/<pid>/status in kB, or 0.
long status_kib(const std::string& pid, std::string_view field) {
  std::ifstream in("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // The match is on the start of the line, so the field is passed with its colon. One more
    // character skips the separator, and strtol stops at the unit: "VmHWM:", a tab and "123456 kB"
    // give 123456.
    if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  }
  // Also reached when the process has already gone, because the file then does not open and the
  // loop reads nothing.
  return 0;
}

std::optional<pid_t> parent_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name stands in parentheses and may itself hold spaces or parentheses, so fields
  // are counted from the last one: "42 (a) b) S 7" gives state S and parent 7.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  char state = 0;
  int parent = 0;
  if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2) return std::nullopt;
  return parent;
}

// The largest peak of the web processes that descend from this process.
long web_process_peak_kib() {
  long peak = 0;
  const pid_t self = getpid();
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Only the all-digit folders of /proc are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream comm(entry.path() / "comm");
    std::string command;
    std::getline(comm, command);
    // The kernel keeps 15 characters of a command name, so the last "s" of WebKitWebProcess is cut
    // off here. Comparing with the full name would match nothing.
    if (command.rfind("WebKitWebProces", 0) != 0) continue;
    // Climbs from the candidate towards pid 1, since helper processes may stand between it and
    // this one. Web processes of other programs never meet our pid and are left out, as is one
    // whose chain breaks because a parent ended.
    for (std::optional<pid_t> up = std::stoi(name); up && *up > 1; up = parent_of(*up)) {
      if (*up == self) {
        // With several web processes the largest counts; their peaks are not added up.
        peak = std::max(peak, status_kib(name, "VmHWM:"));
        break;
      }
    }
  }
  return peak;
}

// The tab's commands on the worker, from the click.
struct Timed {
  std::string name;
  // Both times are milliseconds since bench_mark and enclose only the handler call, not the
  // answer's way to the page.
  double from_ms = 0;
  double to_ms = 0;
  // Size of the answer's body, or 0 when no handler took the command.
  std::size_t bytes = 0;
};
std::vector<Timed> timed;
// Has no value until bench_mark arrives, which also keeps the commands before it out of the timed
// list.
std::optional<std::chrono::steady_clock::time_point> marked;
double report_ms = 0;

double since_mark_ms() {
  return marked ? std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - *marked).count() : 0;
}

std::optional<Reply> handle(AppState& state, std::string_view command, const CommandPayload& payload) {
  if (command == "bench_mark") {
    marked = std::chrono::steady_clock::now();
    return Reply{true, "null"};
  }
  if (command == "bench_report") {
    // Taken before the /proc scan below, so that the scan does not lengthen the reported time.
    report_ms = since_mark_ms();
    report_body = payload.body;
    // The peaks must be read before the loop is told to quit: the web process is still waiting for
    // this answer, and its /proc entry disappears when it ends.
    peaks.web_kib = web_process_peak_kib();
    peaks.window_kib = status_kib("self", "VmHWM:");
    quit_event_loop();
    return Reply{true, "null"};
  }
  const double from = since_mark_ms();
  std::optional<Reply> reply = invoke_handler(state, command, payload);
  // Entries are added once a command has returned, so the list is in order of completion.
  if (marked) timed.push_back({std::string(command) + (payload.columns ? " (columns)" : ""), from, since_mark_ms(),
                               reply ? reply->body.size() : 0});
  return reply;
}

struct Invoked {
  double seconds = 0;
  long peak_kib = 0;
  // Stays -1 when the fork or the wait fails, and is also -1 when a signal ended the child.
  int status = -1;
};

// qm-invoke on `calls`, its answers written to `out`.
Invoked run_qm_invoke(const fs::path& calls, const fs::path& out) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The child leaves through _exit so that it does not flush its copy of the parent's buffered
    // output a second time. 126 means the output could not be redirected, 127 that qm-invoke could
    // not be started.
    if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(126);
    execl(QM_INVOKE_PATH, QM_INVOKE_PATH, calls.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  Invoked invoked;
  int status = 0;
  rusage usage{};
  // wait4 gives the usage of this one child. getrusage for all children would mix in the qm-sample
  // run that main waited for earlier.
  if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
    // The time covers process start, the three commands, writing the answers and exit.
    invoked.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Linux gives ru_maxrss in KiB, the same unit as the VmHWM values.
    invoked.peak_kib = usage.ru_maxrss;
    invoked.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return invoked;
}

// The embedded page with the driver script loaded after the page's own.
AssetTable driven_page() {
  AssetTable table = embedded_asset_table();
  // A second table serves only to read the page's text back; the first is the one changed and
  // returned.
  const AssetProvider provider{embedded_asset_table()};
  std::string index = provider.get("/index.html").value();
  const std::size_t head = index.find("</head>");
  // Module scripts run in document order once the page is parsed, so a tag just before the end of
  // the head runs after the modules named earlier there.
  index.insert(head == std::string::npos ? 0 : head, "<script type=\"module\" src=\"/ores-bench.js\"></script>");
  for (AssetEntry& entry : table.entries) {
    // The table holds compressed bytes together with the uncompressed length, so both are replaced
    // along with the text.
    if (entry.path == "/index.html") entry = AssetEntry{entry.path, brotli_compress(index), index.size()};
  }
  table.entries.push_back(AssetEntry{"/ores-bench.js", brotli_compress(driver_script), driver_script.size()});
  return table;
}

double mib(long kib) { return kib / 1024.0; }

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  const bool densest = argc > 1 && std::strcmp(argv[1], "--densest") == 0;
  char scratch_name[] = "/tmp/qm-ores-bench.XXXXXX";
  // mkdtemp writes the final name over the X's, which is why the name is a writable array.
  if (!mkdtemp(scratch_name)) {
    std::puts("ores_window: no scratch folder");
    return 1;
  }
  const fs::path scratch = scratch_name;
  // A stretch over the aim on a busy machine is the machine's as much as the page's.
  quillmoor::bench::print_load_average_with_cores("at the start");
  const std::string sample = std::string("'") + QM_SAMPLE_PATH + "' '" + scratch.string() + "'" +
                             (smoke ? " --veins sparse" : densest ? " --veins densest" : "") + " >/dev/null";
  if (std::system(sample.c_str()) != 0) {
    std::puts("ores_window: qm-sample failed");
    return 1;
  }
  const fs::path profile = scratch / "profile";
  // The driver script looks for a save button with "Mars Colony" in its text, so the two names
  // have to agree.
  const fs::path save = profile / "Documents/My Games/Stationeers/saves/Mars Colony/Mars Colony.save";
  // Set before the child is forked and the window opened, so that both inherit it and work on the
  // same sample.
  setenv("USERPROFILE", profile.c_str(), 1);
  setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (scratch / "cache").c_str(), 1);

  // The order matters: only the first command names the save, and the other two work on the world
  // it loaded.
  const nlohmann::json calls = nlohmann::json::array({
      {{"cmd", "cmd_load_world"}, {"args", {{"savePath", save.string()}}}},
      {{"cmd", "cmd_get_terrain_snapshot"}, {"args", nlohmann::json::object()}},
      {{"cmd", "cmd_get_simulated_veins"}, {"args", nlohmann::json::object()}},
  });
  // The temporary stream closes at the end of this statement, so the file is complete before
  // qm-invoke reads it.
  std::ofstream(scratch / "calls.json") << calls.dump();
  const Invoked invoked = run_qm_invoke(scratch / "calls.json", scratch / "answers.jsonl");
  std::error_code ec;
  const auto answer_bytes = fs::file_size(scratch / "answers.jsonl", ec);
  fs::remove(scratch / "answers.jsonl", ec);
  // Going on would divide by the time of a run that did not do the work.
  if (invoked.status != 0) {
    std::printf("ores_window: qm-invoke failed (status %d)\n", invoked.status);
    return 1;
  }

  // Negative means no display could be had; a positive value is the Xvfb process that main must
  // end itself.
  const pid_t xvfb = quillmoor::bench::ensure_display();
  if (xvfb < 0) {
    std::puts(smoke ? "ores_window: no display and no Xvfb; skipped" : "ores_window: no display and no Xvfb");
    return smoke ? 0 : 1;
  }
  // The handler holds this by reference, so it has to outlive run_window.
  AppState state;
  ShellSetup setup{build_app_context(driven_page()),
                   [&state](std::string_view command, const CommandPayload& payload) {
                     return handle(state, command, payload);
                   },
                   RegisteredServices{}, &argc, &argv};
  // A page that gets stuck ends the loop here, after 60 or 300 seconds, instead of hanging the
  // benchmark.
  g_timeout_add_seconds(smoke ? 60 : 300, [](gpointer) -> gboolean {
    quit_event_loop();
    return G_SOURCE_REMOVE;
  }, nullptr);
  const auto ran = run_window(setup);
  int status = 0;
  if (!ran) {
    std::printf("ores_window: %s\n", ran.error().c_str());
    status = 1;
  } else if (report_body.empty()) {
    std::puts("ores_window: the page never reported");
    status = 1;
  } else {
    const auto report = nlohmann::json::parse(report_body);
    const double window_s = report.at("ms").get<double>() / 1000.0;
    std::printf("qm-invoke, load + terrain snapshot + simulated veins, answers to a file (%.1f MB): %.2f s, peak %.0f MB\n",
                answer_bytes / 1048576.0, invoked.seconds, mib(invoked.peak_kib));
    std::printf("window, click on Ores to the simulated veins drawn (status \"%s\"): %.2f s\n",
                report.at("status").get<std::string>().c_str(), window_s);
    // Below 1 the window is faster: 3 s against 6 s prints 0.50x.
    std::printf("ratio window / qm-invoke: %.2fx (aim: at most 0.6x)\n", window_s / invoked.seconds);
    for (const Timed& call : timed) {
      std::printf("  %-26s on the worker from %6.0f ms to %6.0f ms, %6.1f MB\n", call.name.c_str(), call.from_ms,
                  call.to_ms, call.bytes / 1048576.0);
    }
    // The later parts of a columns answer (columns/<name>/<id>/<from>), on one line.
    int parts = 0;
    double parts_from = 0;
    double parts_to = 0;
    for (const auto& f : report.at("fetched")) {
      const std::string name = f.at("name").get<std::string>();
      // The script cut the names up to "/__", so "invoke/cmd_load_world" has one slash and
      // "columns/name/7/4096" three.
      if (std::count(name.begin(), name.end(), '/') == 3) {
        if (parts++ == 0) parts_from = f.at("sent").get<double>();
        // Overwritten by each part, so it ends as the read time of the part sent last.
        parts_to = f.at("body").get<double>();
        continue;
      }
      std::printf("  page: %-34s sent at %6.0f ms, headers in at %6.0f ms, body read at %6.0f ms\n", name.c_str(),
                  f.at("sent").get<double>(), f.at("headers").get<double>(), f.at("body").get<double>());
    }
    if (parts > 0) {
      std::printf("  page: %d later parts of the columns          from %6.0f ms, the last read at %6.0f ms\n", parts,
                  parts_from, parts_to);
    }
    for (const auto& stretch : report.at("stretches")) {
      std::printf("  page: main thread busy from %6.0f ms to %6.0f ms\n", stretch.at("from").get<double>(),
                  stretch.at("to").get<double>());
    }
    std::printf("  page: the status line counts the simulated veins at %6.0f ms, two frames later %6.0f ms\n",
                report.at("shown").get<double>(), report.at("ms").get<double>());
    // Later than the drawn time by at least the half-second pause and the 150-frame drag that come
    // before the report.
    std::printf("  the page's report arrived at %6.0f ms\n", report_ms);
    std::printf("page main thread: longest stretch %.0f ms (aim: at most 50 ms); loading card shown: %s\n",
                report.at("longest").get<double>(), report.at("sawCard").get<bool>() ? "yes" : "no");
    const auto& pan = report.at("pan");
    std::printf("pan in the window, 150 frames: frame interval p50 %.1f ms, p95 %.1f ms, longest %.1f ms\n",
                pan.at("p50").get<double>(), pan.at("p95").get<double>(), pan.at("max").get<double>());
    std::printf("peaks: web process %.0f MB (aim: under 240), window process %.0f MB (aim: under 1024), "
                "qm-invoke %.0f MB (aim: under 1024)\n",
                mib(peaks.web_kib), mib(peaks.window_kib), mib(invoked.peak_kib));
  }
  quillmoor::bench::print_load_average("at the end");
  if (xvfb > 0) {
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
  }
  fs::remove_all(scratch, ec);
  // _Exit flushes no buffers and runs no destructors, so without this, output sent to a pipe or
  // file could be lost.
  std::fflush(stdout);
  std::_Exit(status);
}

#endif
