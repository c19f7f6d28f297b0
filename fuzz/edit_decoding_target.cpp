// The edits argument over any JSON text the page could send.
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/edit_decoding.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto value = nlohmann::json::parse(std::string_view(reinterpret_cast<const char*>(data), size), nullptr, false);
  if (value.is_discarded()) return 0;
  (void)quillmoor::deserialize_edit_list(value);
  return 0;
}
