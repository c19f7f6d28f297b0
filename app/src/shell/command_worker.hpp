#pragma once

// The one thread that runs command bodies, one at a time in arrival order, so
// the window's main loop never waits for a command.
//
// Commands are the window's background work: their thread, and the threads
// their parallel loops run on, yield to the window and its web view whenever
// cores are short, and the loops take half the cores (the vein simulation
// keeps them busy for a second); the page keeps the rest.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace quillmoor::shell {

// The niceness command threads run at; one already nicer keeps its own.
inline constexpr int command_niceness = 10;

// How many threads a command's parallel loops use on a machine of `cores`:
// half of them, and never fewer than two where there are two. Niceness alone
// does not keep the page's main thread running beside a loop on every core:
// the web view's collector hands the core on with each yield while it waits
// for its helpers, and each time a loop thread holds it for a whole slice,
// so one collection stretched to 60-110 ms. With two cores left to the
// window such stalls still came now and then; with half, none were seen.
int command_threads(int cores);

class CommandWorker {
 public:
  CommandWorker();
  ~CommandWorker();  // runs what is queued, joins, then waits for the pool's threads to leave its arena
  CommandWorker(const CommandWorker&) = delete;
  CommandWorker& operator=(const CommandWorker&) = delete;

  void post(std::function<void()> job);
  // Drops the commands still queued and waits for the one running, if any:
  // when the window closes, a save under way completes rather than being cut
  // off by the end of the process.
  void finish_running();

 private:
  void loop();

  class ParallelLoops;
  std::unique_ptr<ParallelLoops> parallel_loops_;  // made before the thread starts
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace quillmoor::shell
