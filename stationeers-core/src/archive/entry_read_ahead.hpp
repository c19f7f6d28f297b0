#pragma once

// An open entry inflated ahead of its reader on a thread of its own, so that
// inflating the next pieces and reading the last ones take the time of the
// slower of the two instead of their sum. Its bytes, its end and its failure
// are those of the entry read in place, whatever the sizes of the pieces.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>  // an exception of the inflater, rethrown to the reader
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "archive/save_thresholds.hpp"  // kReadAheadPiece, kReadAheadPieces
#include "archive/zip_archive.hpp"

namespace stationeers::detail {

class EntryReadAhead {
 public:
  // Starts inflating `stream` into a ring of `pieces` pieces of `piece` bytes
  // (each at least 1). From then on only this object reads the stream, and
  // nothing else may use the stream's archive until it is gone: the ZIP reader
  // is not safe to share between threads. The inflater runs at the priority
  // of the calling thread, which it inherits.
  EntryReadAhead(EntryStream& stream, std::size_t piece = kReadAheadPiece, std::size_t pieces = kReadAheadPieces);
  // Stops the inflater (after the piece it is inflating, if any) and joins it.
  ~EntryReadAhead();
  EntryReadAhead(const EntryReadAhead&) = delete;
  EntryReadAhead& operator=(const EntryReadAhead&) = delete;

  // Up to `size` next bytes into `buffer`, waiting only while none are ready:
  // 0 at the end, or once the entry has failed (failure() then tells why).
  // An exception the inflater met is thrown here.
  std::size_t read(char* buffer, std::size_t size);
  // Lets the inflater run to the end of the entry without handing over its
  // bytes, so that an entry damaged further on fails as a whole read would.
  void drain();
  // The stream's failure, once read() has given 0 or drain() has returned.
  const std::optional<EntryError>& failure() const { return stream_.failure(); }
  std::uint64_t size_hint() const { return stream_.size_hint(); }

 private:
  void inflate();
  // The next filled piece, waiting for it; false at the end.
  bool wait_for_piece(std::unique_lock<std::mutex>& lock);

  EntryStream& stream_;
  const std::size_t piece_;
  const std::size_t pieces_;
  const std::size_t refill_;  // free pieces that wake a waiting inflater
  std::unique_ptr<char[]> ring_;  // pieces_ pieces of piece_ bytes, reused in turn
  std::vector<std::size_t> filled_;  // the bytes each piece holds

  std::mutex mutex_;
  std::condition_variable filled_or_ended_;  // the reader waits on it
  std::condition_variable handed_back_;      // the inflater waits on it
  // Pieces filled and pieces handed back, ever: the ring holds
  // produced_ - consumed_ filled pieces, the oldest at consumed_ % pieces_.
  std::uint64_t produced_ = 0;
  std::uint64_t consumed_ = 0;
  bool ended_ = false;     // the inflater has stopped: the entry's end, a failure or stopping_
  bool draining_ = false;  // the inflater hands nothing over and reuses one piece
  bool stopping_ = false;
  std::exception_ptr error_;

  // The reader's side only: how much of the oldest piece it has taken.
  std::size_t offset_ = 0;

  std::thread thread_;  // last: it starts once everything above is made
};

}  // namespace stationeers::detail
