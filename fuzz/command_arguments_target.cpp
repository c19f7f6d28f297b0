// Every command's argument decoding over any body, through the dispatcher the
// window uses: the first byte picks the command (and whether the body comes as
// bytes), the rest is the body. No crash, an answer for every known name, and
// a failure always has a text.
//
// The commands run on a fresh state after their arguments decode, so none can
// write (nothing is loaded), and a path argument could open a file: inputs
// whose texts hold a "/" are left out, and the target runs in an empty folder
// of its own with no environment, so that no path names anything there is.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/dispatch.hpp"
#include "state/app_state.hpp"

namespace {

constexpr std::array<std::string_view, 12> kNames = {
    "cmd_discover_saves",     "cmd_load_world",          "cmd_read_world_meta",     "cmd_load_world_detail",
    "cmd_load_recipes",       "cmd_get_terrain_snapshot", "cmd_get_world_overlay",  "cmd_get_battery_overlay",
    "cmd_get_simulated_veins", "cmd_validate_restore",   "cmd_apply_edits",         "cmd_unknown",
};

// Whether any text value of `root` holds a "/": walked with a stack of our own,
// since the body may nest as deep as the input is long.
bool names_a_folder(const nlohmann::json& root) {
  std::vector<const nlohmann::json*> pending{&root};
  while (!pending.empty()) {
    const nlohmann::json* value = pending.back();
    pending.pop_back();
    if (value->is_string() && value->get_ref<const std::string&>().find('/') != std::string::npos) return true;
    if (value->is_structured()) {
      for (const auto& child : *value) pending.push_back(&child);
    }
  }
  return false;
}

const stationeers::EnvironmentGetter kNoEnvironment = [](std::string_view) { return std::optional<std::string>(); };

char g_folder[] = "/tmp/qm-arguments-fuzz-XXXXXX";

}  // namespace

// Corpus paths given to the target must therefore be absolute.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (::mkdtemp(g_folder) == nullptr || ::chdir(g_folder) != 0) std::abort();
  std::atexit([] { ::rmdir(g_folder); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view name = kNames[data[0] % kNames.size()];
  quillmoor::CommandPayload payload{std::string(reinterpret_cast<const char*>(data) + 1, size - 1),
                                    (data[0] & 0x80) != 0};
  const auto parsed = nlohmann::json::parse(payload.body, nullptr, false);
  if (!parsed.is_discarded() && names_a_folder(parsed)) return -1;

  quillmoor::AppState state;
  const auto reply = quillmoor::invoke_handler(state, name, payload, kNoEnvironment);
  if (reply.has_value() != (name != "cmd_unknown")) std::abort();
  if (reply && !reply->ok && reply->body.empty()) std::abort();
  return 0;
}
