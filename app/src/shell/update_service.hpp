#pragma once

// The self-update service's four operations as the page calls them:
//
//   updater.check                 -> null, or an update record held as a resource:
//                                    {"rid", "currentVersion", "version", "date", "body"}
//                                    ("version" as the release's signature names it),
//                                    or {"channel":"none"} at once when the build has no
//                                    update channel
//   updater.download              {rid, onEvent} -> null; the verified package waits with the record
//   updater.install               {rid} -> null; puts the downloaded package in place
//   updater.download_and_install  {rid, onEvent} -> null once the package is in place
//
// onEvent is a callback channel that receives {"event":"Started","data":{"contentLength"}},
// {"event":"Progress","data":{"chunkLength"}} and {"event":"Finished"}. The
// network work runs on the service's own thread, one operation at a time;
// answers and channel messages leave from there.

#include <functional>
#include <string>
#include <string_view>

#include "commands/dispatch.hpp"
#include "shell/app_context.hpp"
#include "shell/command_worker.hpp"
#include "shell/resource_table.hpp"
#include "shell/updater.hpp"

namespace quillmoor::shell {

// The updater of the configuration: its endpoints and key, the package version,
// and `target`, the file an install replaces.
UpdaterOptions configured_updater_options(const AppContext& context, std::filesystem::path target);

class UpdateService {
 public:
  // `post_script` runs a script in the page (channel messages); it may be
  // called from the service's thread.
  UpdateService(UpdaterOptions options, ResourceTable& resources, std::function<void(std::string)> post_script);

  // Starts operation `name` and answers through `done` exactly once, from the
  // service's thread; false, with `done` untouched, when there is no such operation.
  bool call(std::string_view name, const CommandPayload& payload, std::function<void(Reply)> done);

 private:
  // Each operation's body, on the service's thread.
  Reply check(std::string_view name, const CommandPayload& payload);
  Reply download(std::string_view name, const CommandPayload& payload);
  Reply install(std::string_view name, const CommandPayload& payload);
  Reply download_and_install(std::string_view name, const CommandPayload& payload);
  Reply fetch(std::string_view name, const CommandPayload& payload, bool and_install);

  Updater updater_;
  ResourceTable& resources_;
  std::function<void(std::string)> post_script_;
  CommandWorker worker_;  // last: it stops before the members it uses go
};

}  // namespace quillmoor::shell
