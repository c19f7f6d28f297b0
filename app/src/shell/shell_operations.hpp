#pragma once

// The shell's own operations that the page uses: the application version,
// resource release, the file-open dialog, restart and the self-update service.
// The backend supplies what needs the platform (dialogs, re-executing the
// program, running a script in the page).

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatch.hpp"
#include "shell/app_context.hpp"
#include "shell/resource_table.hpp"
#include "shell/update_service.hpp"

namespace quillmoor::shell {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct FileDialogOptions {
  std::string title;
  bool directory = false;
  bool multiple = false;
  std::string default_path;  // empty: the platform's choice
  std::vector<FileFilter> filters;
};

class ShellPlatform {
 public:
  virtual ~ShellPlatform() = default;
  // Shows the dialog and calls `done` once, on the main thread, with the chosen
  // paths (none when the user cancelled).
  virtual void open_file_dialog(const FileDialogOptions& options,
                                std::function<void(std::vector<std::string>)> done) = 0;
  // Replaces the process with a fresh start of the program; returns only when
  // that failed, with the reason.
  virtual std::string restart() = 0;
  // Runs `script` in the page at the main loop's next turn; callable from any thread.
  virtual void post_script(std::string script) = 0;
};

// The services whose operations the start-up code registered.
struct RegisteredServices {
  bool dialogs = false;
  bool process_control = false;
  bool updater = false;
};

class ShellOperations {
 public:
  // `updater` configures the self-update service when it is registered.
  ShellOperations(const AppContext& context, ResourceTable& resources, ShellPlatform& platform,
                  RegisteredServices services, UpdaterOptions updater = {});
  ~ShellOperations();

  // Runs operation `name` and answers through `done` exactly once (the update
  // operations from the service's own thread); false, with `done` untouched,
  // when the shell has no such operation.
  using Done = std::function<void(Reply)>;
  bool call(std::string_view name, const CommandPayload& payload, Done done);

 private:
  void version(const CommandPayload& payload, Done done);
  void close(const CommandPayload& payload, Done done);
  void open_dialog(const CommandPayload& payload, Done done);
  void restart(const CommandPayload& payload, Done done);

  const AppContext& context_;
  ResourceTable& resources_;
  ShellPlatform& platform_;
  RegisteredServices services_;
  std::unique_ptr<UpdateService> updates_;
};

// The answer of the file-open dialog: null when cancelled, the path, or the list
// of paths for a multiple selection.
Reply file_dialog_answer(const std::vector<std::string>& paths, bool multiple);

}  // namespace quillmoor::shell
