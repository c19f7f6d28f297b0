/*
 * Checks how the shell starts up and runs commands: building the context on a large-stack thread,
 * the builder's demands, removal of inspector variables from the environment, and the worker that
 * runs commands in order at a lower priority. Jobs report back through locals captured by
 * reference, so each test waits for the startup call, the worker's end or finish_running before it
 * reads them. Cases that must end the process run as death tests in a child, where reaching
 * `_Exit(0)` counts as a failure. The environment tests change state shared by the whole process.
 */
#include "shell/startup.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>

#include "shell/command_worker.hpp"
#include "state/app_state.hpp"
#include "state/fatal.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace quillmoor::shell {
namespace {

// Describes whichever thread calls it, so it has to run inside the job being measured. The
// attributes are filled from the live thread and must be destroyed afterwards.
std::size_t current_stack_size() {
  pthread_attr_t attributes;
  pthread_getattr_np(pthread_self(), &attributes);
  std::size_t size = 0;
  pthread_attr_getstacksize(&attributes, &size);
  pthread_attr_destroy(&attributes);
  return size;
}

TEST(StartupThread, BuildsTheContextOnItsOwnEightMebibyteThread) {
  std::size_t stack = 0;
  std::thread::id builder;
  auto context = build_on_startup_thread([&] {
    stack = current_stack_size();
    builder = std::this_thread::get_id();
    AssetTable table;
    table.entries.push_back(AssetEntry{"/index.html", brotli_compress("<html>"), 6});
    return build_app_context(std::move(table));
  });
  ASSERT_TRUE(context);
  EXPECT_GE(stack, startup_stack_bytes);
  EXPECT_NE(builder, std::this_thread::get_id());
  // The table moved into the context's provider.
  EXPECT_EQ(*context->assets.get("/index.html"), "<html>");
}

TEST(StartupThread, AFailedConstructionIsReported) {
  // The explicit return type is needed: a body that only throws would otherwise be deduced as
  // returning void.
  auto context = build_on_startup_thread([]() -> AppContext { throw std::bad_alloc(); });
  ASSERT_FALSE(context);
  EXPECT_EQ(context.error().kind, StartupThreadError::Kind::Failed);
  EXPECT_EQ(to_string(context.error()), "the generated application context failed during its creation");
  EXPECT_EQ(to_string(StartupThreadError{StartupThreadError::Kind::Create, "Resource temporarily unavailable"}),
            "unable to create thread with 8MiB stack: Resource temporarily unavailable");
}

TEST(StartupThreadDeathTest, AFailedConstructionEndsTheProcessWithStatus101) {
  // The pattern is anchored at both ends, so the message must be all that reaches stderr; the
  // exception's own text, "boom", must not show up in it.
  EXPECT_EXIT(
      {
        auto context = build_on_startup_thread([]() -> AppContext { throw std::runtime_error("boom"); });
        if (!context) fatal_internal_error(to_string(context.error()));
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(101), "^quillmoor: fatal internal error: the generated application context failed during its creation\n$");
}

TEST(ShellBuilder, NeedsAHandlerAndAWindow) {
  ShellBuilder without_handler;
  auto failed = without_handler.build(build_app_context(AssetTable{}), nullptr, nullptr);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "no command handler registered");

  ShellBuilder builder;
  // A handler that answers nothing is enough for build to succeed. Dialogs are asked for and
  // process control is not, so the two service flags below must differ.
  builder.register_dialogs().invoke_handler(
      [](std::string_view, const CommandPayload&) -> std::optional<Reply> { return std::nullopt; });
  auto setup = builder.build(build_app_context(AssetTable{}), nullptr, nullptr);
  ASSERT_TRUE(setup);
  EXPECT_TRUE(setup->services.dialogs);
  EXPECT_FALSE(setup->services.process_control);
  EXPECT_EQ(setup->context.main_window().label, "main");
}

TEST(ShellBuilderDeathTest, ASecondManagedStateIsFatal) {
  // Two distinct objects are used, so the refusal does not depend on passing the same state twice.
  EXPECT_EXIT(
      {
        AppState first;
        AppState second;
        ShellBuilder builder;
        builder.manage(first);
        builder.manage(second);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(101), "already being managed");
}

TEST(InspectorEnvironment, EveryVariableNamedWithTheInspectorPrefixIsPicked) {
  const char* const environment[] = {
      "WEBKIT_INSPECTOR_SERVER=127.0.0.1:9222",
      "HOME=/home/player",
      "WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:9223",
      "WEBKIT_INSPECTOR_PIPE=",
      "WEBKIT_INSPECTOR",  // no value at all
      "WEBKIT_DISABLE_COMPOSITING_MODE=1",
      "MY_WEBKIT_INSPECTOR_SERVER=127.0.0.1:1",
      "webkit_inspector_server=127.0.0.1:2",  // names are case-sensitive: WebKit never reads this one
      "NOTE=WEBKIT_INSPECTOR_SERVER=127.0.0.1:3",
      nullptr,
  };
  // The vectors are compared in order, so names must come back in array order and cut at the first
  // `=`. An entry without `=` counts as a whole name, while the prefix later in a name or inside a
  // value does not match.
  EXPECT_EQ(inspector_variable_names(environment),
            (std::vector<std::string>{"WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER", "WEBKIT_INSPECTOR_PIPE",
                                      "WEBKIT_INSPECTOR"}));
  const char* const none[] = {"PATH=/usr/bin", nullptr};
  EXPECT_TRUE(inspector_variable_names(none).empty());
}

TEST(InspectorEnvironment, TheyLeaveTheProcessEnvironmentBeforeTheWindowStarts) {
  ASSERT_EQ(::setenv("WEBKIT_INSPECTOR_SERVER", "127.0.0.1:9222", 1), 0);
  ASSERT_EQ(::setenv("WEBKIT_INSPECTOR_HTTP_SERVER", "127.0.0.1:9223", 1), 0);
  ASSERT_EQ(::setenv("WEBKIT_INSPECTOR_FUTURE_DOOR", "1", 1), 0);
  ASSERT_EQ(::setenv("QM_TEST_KEPT", "WEBKIT_INSPECTOR_SERVER=127.0.0.1:1", 1), 0);
  std::vector<std::string> removed = remove_inspector_variables();
  // The order of the process environment is not something to rely on, so both sides are compared
  // sorted.
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, (std::vector<std::string>{"WEBKIT_INSPECTOR_FUTURE_DOOR", "WEBKIT_INSPECTOR_HTTP_SERVER",
                                               "WEBKIT_INSPECTOR_SERVER"}));
  for (const char* name : {"WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER", "WEBKIT_INSPECTOR_FUTURE_DOOR"}) {
    EXPECT_EQ(std::getenv(name), nullptr) << name;
  }
  // Only names decide: a variable whose value mentions the prefix has to survive untouched.
  EXPECT_STREQ(std::getenv("QM_TEST_KEPT"), "WEBKIT_INSPECTOR_SERVER=127.0.0.1:1");
  EXPECT_TRUE(inspector_variable_names(environ).empty());
  EXPECT_TRUE(remove_inspector_variables().empty());
  ::unsetenv("QM_TEST_KEPT");
}

TEST(CommandWorker, RunsJobsOneAtATimeInArrivalOrderOffTheCallersThread) {
  // Both containers are declared outside the worker's block because its destructor still runs
  // queued jobs that write to them. Reading them is sound only after that block has ended.
  std::vector<int> order;
  std::set<std::thread::id> threads;
  {
    CommandWorker worker;
    for (int i = 0; i < 200; ++i) {
      worker.post([&, i] {
        order.push_back(i);  // unsynchronised on purpose: only one thread may touch it
        threads.insert(std::this_thread::get_id());
      });
    }
  }  // the destructor runs what is queued
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_NE(*threads.begin(), std::this_thread::get_id());
}

// On Linux niceness belongs to a thread, and passing a thread id reads that one thread's value.
// Call it on the thread whose priority is wanted.
int own_niceness() { return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); }

TEST(CommandWorker, CommandsAndTheirParallelLoopsRunBelowTheWindow) {
  const int window = own_niceness();
  int command = window;
  std::mutex mutex;
  std::set<int> loops;
  std::set<std::thread::id> loop_threads;
  int threads = 0;
  // The pool's threads made here first, at the caller's priority: new ones
  // would take the niceness of the thread that starts them.
  tbb::parallel_for(0, 64, [](int) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
  {
    CommandWorker worker;
    worker.post([&] {
      command = own_niceness();
      // Read inside the command, this gives the limit of the arena the command runs in, not that
      // of the test's own thread.
      threads = tbb::this_task_arena::max_concurrency();
      tbb::parallel_for(0, 64, [&](int) {
        // Long enough that the pool's threads join in.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Taken after the sleep, so that the bodies overlap and the lock guards just the two
        // inserts.
        std::lock_guard lock(mutex);
        loops.insert(own_niceness());
        loop_threads.insert(std::this_thread::get_id());
      });
    });
  }
#if defined(__SANITIZE_ADDRESS__)
  // The pool's threads hold the worker's observer while they stay in its
  // arena, and may stay there after the command ends: once the worker is gone
  // nothing of it may be left for them to free.
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "the worker's end left memory to the pool's threads";
#endif
  EXPECT_EQ(own_niceness(), window) << "the caller's thread keeps its priority";
  // A larger number means a lower priority. The maximum covers a test process that already started
  // at a higher niceness than the command's: the command then stays where it was.
  EXPECT_EQ(command, std::max(window, command_niceness));
  ASSERT_FALSE(loops.empty());
  // The set is sorted, so its first element is the lowest niceness, that is the highest priority
  // any loop body ran at.
  EXPECT_EQ(*loops.begin(), std::max(window, command_niceness)) << "a loop body ran above the command's niceness";
  // With a single core command_threads gives 1 and no second thread may join; from two cores on it
  // gives at least 2.
  if (std::thread::hardware_concurrency() > 1) {
    EXPECT_GT(loop_threads.size(), 1u);
  }
  EXPECT_EQ(threads, command_threads(tbb::info::default_concurrency()));
  EXPECT_LE(loop_threads.size(), static_cast<std::size_t>(threads));
}

TEST(CommandWorker, CommandLoopsLeaveHalfTheCoresToTheWindow) {
  // Half the cores rounded down, but at least two once there are two: 5 gives 2, 3 would give 1
  // and is raised to 2. Zero or one core gives 1.
  const std::pair<int, int> cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {8, 4}, {64, 32}};
  for (const auto& [cores, threads] : cases) EXPECT_EQ(command_threads(cores), threads) << cores << " cores";
}

TEST(CommandWorker, FinishingLetsTheRunningCommandEndAndDropsTheQueued) {
  std::atomic<bool> started{false};
  std::atomic<bool> release{false};
  std::atomic<bool> finished{false};
  std::atomic<int> queued_ran{0};
  // Declared after the flags, so it is destroyed before them and no job can touch one that is
  // gone.
  CommandWorker worker;
  worker.post([&] {
    started = true;
    while (!release) std::this_thread::yield();
    finished = true;  // a save writing its last bytes, say
  });
  // These wait behind the first job, which cannot end until `release` is set, so none can have run
  // when finish_running is called.
  for (int i = 0; i < 5; ++i) worker.post([&] { ++queued_ran; });
  while (!started) std::this_thread::yield();
  // finish_running blocks this thread, so another one has to release the command. The delay lets
  // the call begin first; an earlier release could let queued jobs run and raise the count.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    release = true;
  });
  worker.finish_running();
  releaser.join();
  EXPECT_TRUE(finished) << "finish_running returned before the running command ended";
  EXPECT_EQ(queued_ran, 0);
}

TEST(CommandWorkerDeathTest, AnEscapedExceptionEndsTheProcessWithStatus101) {
  // Here the exception's text is part of the expected message. The sleep gives the worker's thread
  // time to end the process; if it does not, status 0 fails the test.
  EXPECT_EXIT(
      {
        CommandWorker worker;
        worker.post([] { throw std::runtime_error("disk on fire"); });
        std::this_thread::sleep_for(std::chrono::seconds(30));
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(101), "^quillmoor: fatal internal error: uncaught exception in a command: disk on fire\n$");
}

}  // namespace
}  // namespace quillmoor::shell
