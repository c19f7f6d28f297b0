/*
 * Wraps each message in a script under the next number, taken atomically so that concurrent
 * senders do not share one.
 */
#include "shell/channel.hpp"

#include "shell/bridge_protocol.hpp"

namespace quillmoor::shell {

ChannelSender::ChannelSender(std::uint32_t id, std::function<void(std::string)> post_script)
    : id_(id), post_script_(std::move(post_script)) {}

void ChannelSender::send(std::string_view json) {
  if (closed_.load()) return;
  post_script_(channel_message_script(id_, next_.fetch_add(1), json));
}

void ChannelSender::close() {
  // The exchange lets only the first close post an end mark.
  if (closed_.exchange(true)) return;
  post_script_(channel_end_script(id_, next_.load()));
}

}  // namespace quillmoor::shell
