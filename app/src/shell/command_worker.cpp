#include "shell/command_worker.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <tbb/info.h>
#include <tbb/task_arena.h>
#include <tbb/task_scheduler_observer.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <new>
#include <thread>
#include <utility>
#include <string>

#include "state/fatal.hpp"

namespace quillmoor::shell {

namespace {

// Raises the calling thread's niceness to `command_niceness`, never lowering
// it (a lower niceness, for a process started with a higher one, would take
// priority the user did not give it). Best effort: a thread left as it is
// only competes with the window as before.
void run_as_background() {
  const id_t thread = static_cast<id_t>(gettid());
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, thread);
  if (errno == 0 && current < command_niceness) setpriority(PRIO_PROCESS, thread, command_niceness);
}

}  // namespace

int command_threads(int cores) {
  if (cores <= 2) return std::max(cores, 1);
  return std::max(2, cores / 2);
}

// Command bodies run in an arena of their own: every thread of the pool that
// joins it to take part in a command's parallel loop takes the command
// thread's niceness first.
class CommandWorker::ParallelLoops {
 public:
  ParallelLoops() : observer_(initialized(arena_)) {}
  // A pool thread that took part in a loop holds the observer's entry in the
  // arena's list until it leaves the arena, which may be well after the loop
  // ends (later still on a busy machine, at the command's niceness). Stopping
  // the observer first would leave that entry for the thread to free, and to
  // nobody if the process ends before it leaves. Instead the arena is let go
  // and the wait lasts until the last thread out has freed it: freeing an
  // arena frees its observers' entries, and the observer no longer observes.
  // The wait is bounded: a thread that never leaves costs those few bytes, not
  // a teardown that never ends.
  ~ParallelLoops() {
    arena_.terminate();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (observer_.is_observing() && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  template <typename F>
  void run(F&& body) {
    arena_.execute(std::forward<F>(body));
  }

 private:
  class Observer : public tbb::task_scheduler_observer {
   public:
    explicit Observer(tbb::task_arena& arena) : tbb::task_scheduler_observer(arena) { observe(true); }
    ~Observer() override { observe(false); }
    void on_scheduler_entry(bool) override { run_as_background(); }
  };
  static tbb::task_arena& initialized(tbb::task_arena& arena) {
    arena.initialize();
    return arena;
  }
  tbb::task_arena arena_{command_threads(tbb::info::default_concurrency())};
  Observer observer_;
};

CommandWorker::CommandWorker() : parallel_loops_(std::make_unique<ParallelLoops>()), thread_([this] { loop(); }) {}

CommandWorker::~CommandWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void CommandWorker::finish_running() {
  {
    std::lock_guard lock(mutex_);
    jobs_.clear();
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void CommandWorker::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void CommandWorker::loop() {
  run_as_background();
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Nothing may escape a command: the dispatcher catches what it knows, and
    // anything left ends the process through the one fatal path.
    try {
      parallel_loops_->run(job);
    } catch (const std::bad_alloc&) {
      fatal_internal_error("out of memory in a command");
    } catch (const std::exception& e) {
      fatal_internal_error("uncaught exception in a command", e.what());
    } catch (...) {
      fatal_internal_error("uncaught exception in a command");
    }
  }
}

}  // namespace quillmoor::shell
