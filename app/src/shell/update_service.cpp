#include "shell/update_service.hpp"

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
  std::optional<VerifiedPackage> package;
};

Reply ok(std::string json) { return Reply{true, std::move(json)}; }
Reply failure(std::string text) { return Reply{false, std::move(text)}; }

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
  std::function<Reply()> job;
  if (name == "updater.check") {
    job = [this] { return check(); };
  } else if (name == "updater.download" || name == "updater.download_and_install") {
    const bool and_install = name == "updater.download_and_install";
    job = [this, name = std::string(name), payload, and_install] { return download(name, payload, and_install); };
  } else if (name == "updater.install") {
    job = [this, payload] { return install(payload); };
  } else {
    return false;
  }
  worker_.post([job = std::move(job), done = std::move(done)] { done(job()); });
  return true;
}

Reply UpdateService::check() {
  auto release = updater_.check();
  if (!release) {
    spdlog::info("update check failed: {}", to_string(release.error()));
    return failure(to_string(release.error()));
  }
  if (!*release) return ok("null");
  auto record = std::make_shared<UpdateRecord>(UpdateRecord{std::move(**release), std::nullopt});
  const UpdateRelease& offered = record->release;
  nlohmann::json answer = {
      {"currentVersion", updater_.options().current_version.text()},
      {"version", offered.version},
      {"date", optional_text(offered.pub_date)},
      {"body", optional_text(offered.notes)},
  };
  answer["rid"] = resources_.add(record);
  return ok(answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

Reply UpdateService::download(std::string_view name, const CommandPayload& payload, bool and_install) {
  Arguments args(name, payload);
  auto rid = resource_id_argument(args, "rid");
  if (!rid) return failure(std::move(rid).error());
  auto channel_arg = args.value("onEvent");
  if (!channel_arg) return failure(std::move(channel_arg).error());
  const nlohmann::json& channel_value = **channel_arg;
  std::optional<std::uint32_t> channel_id;
  if (channel_value.is_string()) channel_id = parse_channel_ref(channel_value.get<std::string>());
  if (!channel_id) {
    return failure(
        args.invalid_args("onEvent", "invalid type: " + describe_json_value(channel_value) + ", expected a channel"));
  }
  auto record = resources_.get<UpdateRecord>(*rid);
  if (!record) return failure(invalid_resource_text(*rid));

  ChannelSender channel(*channel_id, post_script_);
  auto progress = [&channel](const DownloadEvent& event) { channel.send(event_json(event)); };
  Reply reply = ok("null");
  if (and_install) {
    record->package.reset();
    if (auto installed = updater_.download_and_install(record->release, progress); !installed) {
      reply = failure(to_string(installed.error()));
    }
  } else {
    record->package.reset();
    auto package = updater_.download(record->release, progress);
    if (package) {
      record->package.emplace(std::move(*package));
    } else {
      reply = failure(to_string(package.error()));
    }
  }
  channel.close();
  if (!reply.ok) spdlog::warn("update failed: {}", reply.body);
  return reply;
}

Reply UpdateService::install(const CommandPayload& payload) {
  Arguments args("updater.install", payload);
  auto rid = resource_id_argument(args, "rid");
  if (!rid) return failure(std::move(rid).error());
  auto record = resources_.get<UpdateRecord>(*rid);
  if (!record) return failure(invalid_resource_text(*rid));
  if (!record->package) return failure("the update has not been downloaded");
  VerifiedPackage package = std::move(*record->package);
  record->package.reset();
  if (auto installed = updater_.install(std::move(package)); !installed) {
    spdlog::warn("update failed: {}", to_string(installed.error()));
    return failure(to_string(installed.error()));
  }
  return ok("null");
}

}  // namespace quillmoor::shell
