#include "archive/entry_read_ahead.hpp"

#include <algorithm>
#include <cstring>  // memcpy
#include <utility>

namespace stationeers::detail {

EntryReadAhead::EntryReadAhead(EntryStream& stream, std::size_t piece, std::size_t pieces)
    : stream_(stream),
      piece_(std::max<std::size_t>(piece, 1)),
      pieces_(std::max<std::size_t>(pieces, 1)),
      refill_(std::max<std::size_t>(pieces_ / 2, 1)),
      ring_(std::make_unique_for_overwrite<char[]>(piece_ * pieces_)),
      filled_(pieces_, 0),
      // A new thread takes its creator's niceness on Linux: the inflater of a
      // command runs no sooner than the command itself.
      thread_([this] { inflate(); }) {}

EntryReadAhead::~EntryReadAhead() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  handed_back_.notify_one();
  thread_.join();
}

void EntryReadAhead::inflate() {
  std::unique_lock lock(mutex_);
  try {
    for (;;) {
      // A full ring waits until half of it is free again: one wake-up for
      // several pieces, since each costs a system call on both sides.
      if (produced_ - consumed_ == pieces_) {
        handed_back_.wait(lock, [&] { return stopping_ || draining_ || pieces_ - (produced_ - consumed_) >= refill_; });
      }
      if (stopping_) break;
      // While draining, nobody reads the ring: one piece serves every read.
      const std::size_t slot = draining_ ? 0 : static_cast<std::size_t>(produced_ % pieces_);
      lock.unlock();
      const std::size_t n = stream_.read(ring_.get() + slot * piece_, piece_);
      lock.lock();
      if (n == 0) break;
      if (draining_) continue;
      filled_[slot] = n;
      ++produced_;
      filled_or_ended_.notify_one();
    }
  } catch (...) {
    if (!lock.owns_lock()) lock.lock();
    error_ = std::current_exception();
  }
  ended_ = true;
  filled_or_ended_.notify_one();
}

bool EntryReadAhead::wait_for_piece(std::unique_lock<std::mutex>& lock) {
  filled_or_ended_.wait(lock, [&] { return produced_ > consumed_ || ended_; });
  if (produced_ > consumed_) return true;
  if (error_) std::rethrow_exception(error_);
  return false;
}

std::size_t EntryReadAhead::read(char* buffer, std::size_t size) {
  std::size_t copied = 0;
  std::unique_lock lock(mutex_);
  while (copied < size) {
    // What is ready now is handed over rather than kept waiting for more.
    if (produced_ == consumed_ && (copied > 0 || !wait_for_piece(lock))) break;
    const std::size_t slot = static_cast<std::size_t>(consumed_ % pieces_);
    const std::size_t filled = filled_[slot];
    const std::size_t take = std::min(filled - offset_, size - copied);
    // The inflater leaves a filled piece alone until it is handed back.
    lock.unlock();
    std::memcpy(buffer + copied, ring_.get() + slot * piece_ + offset_, take);
    lock.lock();
    copied += take;
    offset_ += take;
    if (offset_ == filled) {
      offset_ = 0;
      ++consumed_;
      if (pieces_ - (produced_ - consumed_) == refill_) handed_back_.notify_one();
    }
  }
  return copied;
}

void EntryReadAhead::drain() {
  std::unique_lock lock(mutex_);
  draining_ = true;
  consumed_ = produced_;
  offset_ = 0;
  handed_back_.notify_one();
  filled_or_ended_.wait(lock, [&] { return ended_; });
  if (error_) std::rethrow_exception(error_);
}

}  // namespace stationeers::detail
