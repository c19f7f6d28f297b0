#pragma once

// The one thread that runs command bodies, one at a time in arrival order, so
// the window's main loop never waits for a command.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace quillmoor::shell {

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

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace quillmoor::shell
