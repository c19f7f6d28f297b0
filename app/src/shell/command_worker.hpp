#pragma once

// The one thread that runs command bodies, one at a time in arrival order, so
// the window's main loop never waits for a command.
//
// Commands are the window's background work: their thread, and the threads
// their parallel loops run on, yield to the window and its web view whenever
// cores are short. A command may keep every core busy for seconds (the vein
// simulation); the page meanwhile still gets a core when it wants one.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace quillmoor::shell {

// The niceness command threads run at; one already nicer keeps its own.
inline constexpr int command_niceness = 10;

class CommandWorker {
 public:
  CommandWorker();
  ~CommandWorker();  // runs what is queued, then joins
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
