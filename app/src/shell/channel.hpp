#pragma once

// The native end of a callback channel: numbers each message from 0 and closes
// with an end mark carrying the number after the last one. Messages may be sent
// from any thread; the page puts them back in order.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quillmoor::shell {

class ChannelSender {
 public:
  // `post_script` runs a script in the page; the backend hands it to the main loop.
  ChannelSender(std::uint32_t id, std::function<void(std::string)> post_script);

  std::uint32_t id() const { return id_; }
  // Sends one JSON text as the next message.
  void send(std::string_view json);
  // Sends the end mark; later sends are dropped.
  void close();

 private:
  std::uint32_t id_;
  std::function<void(std::string)> post_script_;
  std::atomic<std::uint32_t> next_{0};
  std::atomic<bool> closed_{false};
};

}  // namespace quillmoor::shell
