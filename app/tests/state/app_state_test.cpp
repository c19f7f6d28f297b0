#include "state/app_state.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "commands/dispatch.hpp"
#include "state/fatal.hpp"

namespace quillmoor {
namespace {

const stationeers::EnvironmentGetter kNoEnvironment = [](std::string_view) { return std::optional<std::string>(); };

// A command that fails with an exception while it holds the state poisons it;
// the next command that locks the state ends the process through the one fatal
// path: exactly one line on standard error and exit status 101.
TEST(AppStateDeathTest, CommandAfterAPoisoningOneEndsThroughTheFatalPath) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        AppState state;
        // Locking and unlocking normally leaves the state usable.
        { auto world = state.lock(); }
        try {
          auto world = state.lock();
          throw std::runtime_error("a command failed while holding the state");
        } catch (const std::runtime_error&) {
        }
        (void)invoke_handler(state, "cmd_validate_restore", CommandPayload{R"({"xMin":0,"xMax":0,"zMin":0,"zMax":0})"},
                             kNoEnvironment);
        std::exit(0);
      },
      ::testing::ExitedWithCode(kFatalExitStatus),
      "^quillmoor: fatal internal error: the application state's mutex is poisoned\n$");
}

// Without a poisoning the same command answers normally.
TEST(AppState, CommandsRunWhileTheStateIsHealthy) {
  AppState state;
  { auto world = state.lock(); }
  auto reply = invoke_handler(state, "cmd_validate_restore", CommandPayload{R"({"xMin":0,"xMax":0,"zMin":0,"zMax":0})"},
                              kNoEnvironment);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->body, "no world loaded");
}

}  // namespace
}  // namespace quillmoor
