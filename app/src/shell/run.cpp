/*
 * Brings the program up in a fixed order: logging, state, services and command handler, the
 * application context on its own thread, then the window. A failed step ends in a fatal error, and
 * a normal return from the window ends the process with status 0.
 */
#include <cstdio>
#include <cstdlib>

#include "commands/dispatch.hpp"
#include "shell/embedded_assets.hpp"
#include "shell/startup.hpp"
#include "state/app_state.hpp"
#include "state/fatal.hpp"
#include "state/logging.hpp"

namespace quillmoor::shell {

void run(int argc, char** argv) {
  configure_logging();

  ShellBuilder builder;
  // run never returns, so the state lives until the process ends; the commands
  // borrow it for each call.
  AppState state;
  builder.manage(state);
  builder.register_dialogs().register_process_control().register_updater();
  builder.invoke_handler([&state](std::string_view command, const CommandPayload& payload) {
    return quillmoor::invoke_handler(state, command, payload);
  });

  AssetTable table = embedded_asset_table();
  // The lambda is mutable so that it can move the table out, which makes it good for one call.
  auto context = build_on_startup_thread(
      [table = std::move(table)]() mutable { return build_app_context(std::move(table)); });
  if (!context) fatal_internal_error(to_string(context.error()));

  auto setup = builder.build(std::move(context).value(), &argc, &argv);
  if (!setup) fatal_internal_error("error while running application: " + setup.error());

  auto ran = run_window(*setup);
  if (!ran) fatal_internal_error("Failed to setup app: " + ran.error());

  // _Exit need not flush stdio, so both streams are flushed first.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}

}  // namespace quillmoor::shell
