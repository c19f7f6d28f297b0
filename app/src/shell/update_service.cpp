/*
 * Maps the page's operation names to methods and runs them on one worker thread. A check that
 * finds a release stores an UpdateRecord in the resource table and hands the page its id; the
 * later operations find the release again through that id. A download leaves its package in the
 * record, and an install takes it out, so install needs an earlier successful download of the same
 * record. Downloading and installing in one go passes the record's package slot by and leaves it
 * empty. Errors from the updater become failure replies holding their text.
 */
#include "shell/update_service.hpp"

#include <array>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "commands/arguments.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/channel.hpp"

namespace quillmoor::shell {

namespace {

// What the page holds of one offered release: the release, and once
// downloaded, its verified package.
struct UpdateRecord {
  UpdateRelease release;
  // Empty until a download succeeds, and again once an install has taken the package. Resetting it
  // also deletes the file still waiting beside the target.
  std::optional<VerifiedPackage> package;
};

// The contentLength key is present even when the server gave no length; its value is then null.
std::string event_json(const DownloadEvent& event) {
  switch (event.kind) {
    case DownloadEvent::Kind::Started:
      return nlohmann::json{{"event", "Started"},
                            {"data", {{"contentLength", event.content_length ? nlohmann::json(*event.content_length)
                                                                             : nlohmann::json(nullptr)}}}}
          .dump();
    case DownloadEvent::Kind::Progress:
      return nlohmann::json{{"event", "Progress"}, {"data", {{"chunkLength", event.chunk_length}}}}.dump();
    case DownloadEvent::Kind::Finished:
      return R"({"event":"Finished"})";
  }
  return {};
}

nlohmann::json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

}  // namespace

// The platform, certificate authorities, size limits and deadlines are not set here and keep the
// defaults of UpdaterOptions.
UpdaterOptions configured_updater_options(const AppContext& context, std::filesystem::path target) {
  UpdaterOptions options;
  options.endpoints = context.config.updater.endpoints;
  options.pubkey = context.config.updater.pubkey;
  options.current_version = context.package.version;
  options.target = std::move(target);
  return options;
}

UpdateService::UpdateService(UpdaterOptions options, ResourceTable& resources,
                             std::function<void(std::string)> post_script)
    : updater_(std::move(options)), resources_(resources), post_script_(std::move(post_script)) {}

bool UpdateService::call(std::string_view name, const CommandPayload& payload, std::function<void(Reply)> done) {
  struct Operation {
    std::string_view name;
    Reply (UpdateService::*body)(std::string_view name, const CommandPayload& payload);
  };
  static constexpr std::array<Operation, 4> operations = {{
      {"updater.check", &UpdateService::check},
      {"updater.download", &UpdateService::download},
      {"updater.install", &UpdateService::install},
      {"updater.download_and_install", &UpdateService::download_and_install},
  }};
  for (const Operation& operation : operations) {
    if (operation.name != name) continue;
    // The task can run after this call has returned, so it holds its own copy of payload, and its
    // name views the static table's text instead of the caller's. Moving done inside the loop is
    // sound because the function returns straight after posting.
    worker_.post([this, body = operation.body, name = operation.name, payload, done = std::move(done)] {
      done((this->*body)(name, payload));
    });
    return true;
  }
  return false;
}

Reply UpdateService::check(std::string_view, const CommandPayload&) {
  // Asks nobody: there is no address to ask.
  if (!updater_.options().has_channel()) return ok_reply(R"({"channel":"none"})");
  auto release = updater_.check();
  if (!release) {
    spdlog::info("update check failed: {}", to_string(release.error()));
    return failure_reply(to_string(release.error()));
  }
  if (!*release) return ok_reply("null");
  auto record = std::make_shared<UpdateRecord>(UpdateRecord{std::move(**release), std::nullopt});
  const UpdateRelease& offered = record->release;
  nlohmann::json answer = {
      {"currentVersion", updater_.options().current_version.text()},
      {"version", offered.version},
      {"date", optional_text(offered.pub_date)},
      {"body", optional_text(offered.notes)},
  };
  // The page receives this id but neither the url nor the signature: a download reads those from
  // the record, not from what the page sends.
  answer["rid"] = resources_.add(record);
  // The version is text from the signature, not from the parsed JSON. With the replace handler,
  // bytes that are not valid UTF-8 become replacement characters, where the default handler would
  // throw.
  return ok_reply(answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

Reply UpdateService::download(std::string_view name, const CommandPayload& payload) {
  return fetch(name, payload, /*and_install=*/false);
}

Reply UpdateService::download_and_install(std::string_view name, const CommandPayload& payload) {
  return fetch(name, payload, /*and_install=*/true);
}

// Shared body of both download operations. Arguments and the record are checked before the channel
// is set up, so a bad call is answered without any event. The transfer blocks this thread until it
// ends, which is why progress can hold the local channel by reference.
Reply UpdateService::fetch(std::string_view name, const CommandPayload& payload, bool and_install) {
  Arguments args(name, payload);
  auto rid = resource_id_argument(args, "rid");
  if (!rid) return failure_reply(std::move(rid).error());
  auto channel_arg = args.value("onEvent");
  if (!channel_arg) return failure_reply(std::move(channel_arg).error());
  const nlohmann::json& channel_value = **channel_arg;
  std::optional<std::uint32_t> channel_id;
  // A value that is not a string and a string that is no channel reference both leave channel_id
  // empty and get the same error.
  if (channel_value.is_string()) channel_id = parse_channel_ref(channel_value.get<std::string>());
  if (!channel_id) {
    return failure_reply(
        args.invalid_args("onEvent", "invalid type: " + describe_json_value(channel_value) + ", expected a channel"));
  }
  auto record = resources_.get<UpdateRecord>(*rid);
  if (!record) return failure_reply(invalid_resource_text(*rid));

  ChannelSender channel(*channel_id, post_script_);
  auto progress = [&channel](const DownloadEvent& event) { channel.send(event_json(event)); };
  Reply reply = ok_reply("null");
  // Dropped before the transfer starts, so if the new download fails, the record has no package
  // and install refuses until another one succeeds.
  record->package.reset();  // a fresh download replaces the one waiting
  if (and_install) {
    if (auto installed = updater_.download_and_install(record->release, progress); !installed) {
      reply = failure_reply(to_string(installed.error()));
    }
  } else {
    auto package = updater_.download(record->release, progress);
    if (package) {
      record->package.emplace(std::move(*package));
    } else {
      reply = failure_reply(to_string(package.error()));
    }
  }
  // Reached on success and failure alike, after the last event and before the reply goes to done.
  channel.close();
  if (!reply.ok) spdlog::warn("update failed: {}", reply.body);
  return reply;
}

Reply UpdateService::install(std::string_view name, const CommandPayload& payload) {
  Arguments args(name, payload);
  auto rid = resource_id_argument(args, "rid");
  if (!rid) return failure_reply(std::move(rid).error());
  auto record = resources_.get<UpdateRecord>(*rid);
  if (!record) return failure_reply(invalid_resource_text(*rid));
  if (!record->package) return failure_reply("the update has not been downloaded");
  // An attempt uses the package up, whatever its outcome: after a failed install the page must
  // download again. Moving out leaves the optional engaged around an emptied object, so the reset
  // is what makes the record read as not downloaded.
  VerifiedPackage package = std::move(*record->package);
  record->package.reset();
  if (auto installed = updater_.install(std::move(package)); !installed) {
    spdlog::warn("update failed: {}", to_string(installed.error()));
    return failure_reply(to_string(installed.error()));
  }
  return ok_reply("null");
}

}  // namespace quillmoor::shell
