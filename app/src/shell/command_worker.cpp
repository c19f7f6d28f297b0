#include "shell/command_worker.hpp"

#include <exception>
#include <new>
#include <string>

#include "state/fatal.hpp"

namespace quillmoor::shell {

CommandWorker::CommandWorker() : thread_([this] { loop(); }) {}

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
      job();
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
