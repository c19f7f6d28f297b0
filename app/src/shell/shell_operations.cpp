/*
 * Routes a named operation of the page to its handler and turns the outcome into a reply. The call
 * looks the name up in a fixed table, checks that the service behind it was registered, and passes
 * the reply callback on; other names under "updater." go to the update service when there is one.
 * The dialog answers when the platform delivers the paths, the other table entries before the call
 * returns. Context, resource table and platform are borrowed and must outlive the object.
 */
#include "shell/shell_operations.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "commands/arguments.hpp"
#include "shell/bridge_protocol.hpp"
#include "stationeers/text/utf8.hpp"

namespace quillmoor::shell {

namespace {

Reply close_resource(ResourceTable& resources, const CommandPayload& payload) {
  Arguments args("resources.close", payload);
  auto rid = resource_id_argument(args, "rid");
  if (!rid) return failure_reply(std::move(rid).error());
  // Closing the same id twice fails the second time, since the first call removed it.
  if (!resources.close(*rid)) return failure_reply(invalid_resource_text(*rid));
  return ok_reply("null");
}

// Reads the optional members of the dialog's options; the first wrong type fails.
stationeers::Result<FileDialogOptions, std::string> decode_dialog_options(const CommandPayload& payload) {
  Arguments args("dialog.open", payload);
  FileDialogOptions options;
  auto parsed = nlohmann::json::parse(payload.body, nullptr, /*allow_exceptions=*/false);
  // A body that is not a JSON object counts as no options and yields the defaults, not a failure.
  if (parsed.is_discarded() || !parsed.is_object()) return options;
  // The failure names the top-level option but describes the offending value, so a number among a
  // filter's extensions is reported under "filters".
  auto wrong = [&](std::string_view key, const nlohmann::json& v, std::string_view expected) {
    return stationeers::unexpected(
        args.invalid_args(key, "invalid type: " + describe_json_value(v) + ", expected " + std::string(expected)));
  };
  // The JSON object iterates in key order, so with both "title" and "directory" wrong, "directory"
  // is reported. A null counts as absent, and unknown keys are ignored.
  for (auto& [key, value] : parsed.items()) {
    if (value.is_null()) continue;
    if (key == "title" || key == "defaultPath") {
      if (!value.is_string()) return wrong(key, value, "a string");
      (key == "title" ? options.title : options.default_path) = value.get<std::string>();
    } else if (key == "directory" || key == "multiple") {
      if (!value.is_boolean()) return wrong(key, value, "a boolean");
      (key == "directory" ? options.directory : options.multiple) = value.get<bool>();
    } else if (key == "filters") {
      if (!value.is_array()) return wrong(key, value, "a sequence");
      for (const nlohmann::json& f : value) {
        // The contains checks must come before the lookups: operator[] on a const JSON object has
        // undefined behaviour for a missing key.
        if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("extensions") ||
            !f["extensions"].is_array()) {
          return wrong(key, f, "a filter with a name and extensions");
        }
        FileFilter filter{f["name"].get<std::string>(), {}};
        for (const nlohmann::json& e : f["extensions"]) {
          if (!e.is_string()) return wrong(key, e, "a string");
          filter.extensions.push_back(e.get<std::string>());
        }
        options.filters.push_back(std::move(filter));
      }
    }
  }
  return options;
}

}  // namespace

Reply file_dialog_answer(const std::vector<std::string>& paths, bool multiple) {
  // dump() throws on text that is not UTF-8, so the paths are checked before one is serialized.
  // One bad path fails the whole answer.
  for (const std::string& path : paths) {
    if (!stationeers::is_valid_utf8(path)) return failure_reply("path contains invalid UTF-8 characters");
  }
  if (paths.empty()) return ok_reply("null");
  // The flag decides the shape, not the number of paths: a single path "/a" is sent as "/a"
  // without multiple and as ["/a"] with it.
  if (!multiple) return ok_reply(nlohmann::json(paths.front()).dump());
  return ok_reply(nlohmann::json(paths).dump());
}

ShellOperations::ShellOperations(const AppContext& context, ResourceTable& resources, ShellPlatform& platform,
                                 RegisteredServices services, UpdaterOptions updater)
    : context_(context), resources_(resources), platform_(platform), services_(services) {
  // updates_ stays null without the registration, and call() relies on that to turn down
  // "updater." names.
  if (services_.updater) {
    updates_ = std::make_unique<UpdateService>(std::move(updater), resources_,
                                               [&platform](std::string script) { platform.post_script(std::move(script)); });
  }
}

ShellOperations::~ShellOperations() = default;

void ShellOperations::version(const CommandPayload&, Done done) {
  done(ok_reply(nlohmann::json(context_.package.version.text()).dump()));
}

void ShellOperations::close(const CommandPayload& payload, Done done) { done(close_resource(resources_, payload)); }

void ShellOperations::open_dialog(const CommandPayload& payload, Done done) {
  auto options = decode_dialog_options(payload);
  if (!options) return done(failure_reply(std::move(options).error()));
  // Copied because the callback may run after this method has returned and its options are gone.
  bool multiple = options->multiple;
  platform_.open_file_dialog(*options, [done = std::move(done), multiple](std::vector<std::string> paths) {
    done(file_dialog_answer(paths, multiple));
  });
}

// The platform returns from a restart only with a reason for failure, so the reply here is always
// a failure.
void ShellOperations::restart(const CommandPayload&, Done done) { done(failure_reply(platform_.restart())); }

bool ShellOperations::call(std::string_view name, const CommandPayload& payload, Done done) {
  struct Operation {
    std::string_view name;
    bool RegisteredServices::*service;  // the service it belongs to; null: always there
    void (ShellOperations::*body)(const CommandPayload&, Done);
  };
  static constexpr std::array<Operation, 4> operations = {{
      {"app.version", nullptr, &ShellOperations::version},
      {"resources.close", nullptr, &ShellOperations::close},
      {"dialog.open", &RegisteredServices::dialogs, &ShellOperations::open_dialog},
      {"process.restart", &RegisteredServices::process_control, &ShellOperations::restart},
  }};
  for (const Operation& operation : operations) {
    if (operation.name != name) continue;
    // An unregistered service looks like an unknown name to the caller. The callback is moved only
    // after this check, so the caller can still use it when the result is false.
    if (operation.service != nullptr && !(services_.*operation.service)) return false;
    (this->*operation.body)(payload, std::move(done));
    return true;
  }
  if (updates_ && name.starts_with("updater.")) return updates_->call(name, payload, std::move(done));
  return false;
}

}  // namespace quillmoor::shell
