// The tools' answers to their arguments, run as a person runs them: the exit
// status, the one stream the answer goes to, and that a wrong argument writes
// nothing where the tool ran.

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "stationeers/archive/save_archive.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;
namespace st = stationeers::testing;

// What a tool did.
struct ToolRun {
  int status = -1;  // its exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

// Runs `program` with `arguments` in the folder `cwd`, its standard input
// read from `input`, and collects both of its streams.
ToolRun run_tool(const char* program, const std::vector<std::string>& arguments, const fs::path& cwd,
                 const fs::path& input = "/dev/null") {
  std::vector<char*> argv{const_cast<char*>(program)};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const std::string folder = cwd.string();
  const std::string input_path = input.string();
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(127);
    const int in = ::open(input_path.c_str(), O_RDONLY);
    if (in < 0 || ::dup2(in, STDIN_FILENO) < 0 || ::dup2(out[1], STDOUT_FILENO) < 0 ||
        ::dup2(err[1], STDERR_FILENO) < 0) {
      ::_exit(127);
    }
    ::execv(program, argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  ToolRun run;
  // Both streams at once: a tool blocked on a full pipe would never end.
  pollfd streams[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* into[2] = {&run.out, &run.err};
  for (int open_streams = 2; open_streams > 0;) {
    if (::poll(streams, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (streams[i].fd < 0 || streams[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(streams[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        into[i]->append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      ::close(streams[i].fd);
      streams[i].fd = -1;  // poll passes over it from now on
      --open_streams;
    }
  }
  for (const pollfd& stream : streams) {
    if (stream.fd >= 0) ::close(stream.fd);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// `text` with each "{key}" replaced by its value.
std::string filled(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [key, value] : values) {
    const std::string mark = "{" + key + "}";
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size())) {
      text.replace(at, mark.size(), value);
    }
  }
  return text;
}

// What `qm-sample --help` prints, which every wrong argument prints after what was wrong.
std::string sample_usage() {
  st::TempDir dir;
  return run_tool(QM_SAMPLE_PATH, {"--help"}, dir.path()).out;
}

TEST(SampleHelp, SaysEveryFormAndOption) {
  const std::string usage = sample_usage();
  EXPECT_EQ(usage.rfind("usage: qm-sample OUT_DIR [--things N] [--veins game|densest|sparse]\n", 0), 0u) << usage;
  for (const char* option : {"qm-sample --fuzz-seeds DIR", "--things N", "--veins game", "--veins densest",
                             "--veins sparse", "-h, --help"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
}

enum class Stream { Out, Err };

struct ArgumentCase {
  std::string name;
  const char* program;
  // "{dir}" stands for the folder the tool runs in, which holds an empty
  // folder "calls" and nothing else.
  std::vector<std::string> arguments;
  int status;
  Stream stream;  // where the answer goes; the other stream stays empty
  std::string answer;  // "{usage}" stands for what qm-sample --help prints
  std::string input = "/dev/null";  // standard input
};

class ToolArguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(ToolArguments, AnswerOnOneStreamAndWriteNothing) {
  const ArgumentCase& row = GetParam();
  st::TempDir dir;
  fs::create_directory(dir.path() / "calls");
  const std::vector<std::pair<std::string, std::string>> values = {{"dir", dir.path().string()},
                                                                    {"usage", sample_usage()}};
  std::vector<std::string> arguments;
  for (const std::string& argument : row.arguments) arguments.push_back(filled(argument, values));

  const ToolRun run = run_tool(row.program, arguments, dir.path(), filled(row.input, values));
  EXPECT_EQ(run.status, row.status);
  const std::string answer = filled(row.answer, values);
  EXPECT_EQ(row.stream == Stream::Out ? run.out : run.err, answer);
  EXPECT_EQ(row.stream == Stream::Out ? run.err : run.out, "");
  EXPECT_EQ(st::folder_listing(dir.path()), std::set<std::string>{"calls"});
  EXPECT_TRUE(fs::is_empty(dir.path() / "calls"));
}

// qm-sample's answer to a wrong argument: what was wrong, then the usage.
std::string sample_refusal(std::string_view what) { return "qm-sample: " + std::string(what) + "\n{usage}"; }

INSTANTIATE_TEST_SUITE_P(
    Tools, ToolArguments,
    ::testing::ValuesIn(std::vector<ArgumentCase>{
        {"InvokeFolder", QM_INVOKE_PATH, {"{dir}/calls"}, 2, Stream::Err,
         "qm-invoke: cannot read {dir}/calls: Is a directory\n"},
        {"InvokeMissingFile", QM_INVOKE_PATH, {"{dir}/absent.json"}, 2, Stream::Err,
         "qm-invoke: cannot read {dir}/absent.json: No such file or directory\n"},
        {"InvokeStandardInputFolder", QM_INVOKE_PATH, {}, 2, Stream::Err,
         "qm-invoke: cannot read standard input: Is a directory\n", "{dir}/calls"},
        {"SampleHelp", QM_SAMPLE_PATH, {"--help"}, 0, Stream::Out, "{usage}"},
        {"SampleShortHelp", QM_SAMPLE_PATH, {"-h"}, 0, Stream::Out, "{usage}"},
        {"SampleHelpAfterOutDir", QM_SAMPLE_PATH, {"out", "--things", "5", "--help"}, 0, Stream::Out, "{usage}"},
        {"SampleVersion", QM_SAMPLE_PATH, {"--version"}, 2, Stream::Err, sample_refusal("unknown option --version")},
        {"SampleUnknownOption", QM_SAMPLE_PATH, {"out", "--colour"}, 2, Stream::Err,
         sample_refusal("unknown option --colour")},
        {"SampleThingsNotANumber", QM_SAMPLE_PATH, {"--things", "abc", "out"}, 2, Stream::Err,
         sample_refusal("--things takes a whole number above 0, not abc")},
        {"SampleThingsNegative", QM_SAMPLE_PATH, {"out", "--things", "-5"}, 2, Stream::Err,
         sample_refusal("--things takes a whole number above 0, not -5")},
        {"SampleThingsZero", QM_SAMPLE_PATH, {"--things", "0", "out"}, 2, Stream::Err,
         sample_refusal("--things takes a whole number above 0, not 0")},
        {"SampleThingsTrailingText", QM_SAMPLE_PATH, {"--things", "12abc", "out"}, 2, Stream::Err,
         sample_refusal("--things takes a whole number above 0, not 12abc")},
        {"SampleThingsTooLarge", QM_SAMPLE_PATH, {"--things", "99999999999", "out"}, 2, Stream::Err,
         sample_refusal("--things takes a whole number above 0, not 99999999999")},
        {"SampleThingsMissing", QM_SAMPLE_PATH, {"out", "--things"}, 2, Stream::Err,
         sample_refusal("--things needs a number")},
        {"SampleVeinsUnknown", QM_SAMPLE_PATH, {"out", "--veins", "bogus"}, 2, Stream::Err,
         sample_refusal("--veins takes game, densest or sparse, not bogus")},
        {"SampleVeinsMissing", QM_SAMPLE_PATH, {"out", "--veins"}, 2, Stream::Err,
         sample_refusal("--veins needs game, densest or sparse")},
        {"SampleExtraOperand", QM_SAMPLE_PATH, {"out", "more"}, 2, Stream::Err,
         sample_refusal("unexpected argument more (one OUT_DIR only)")},
        {"SampleNoArguments", QM_SAMPLE_PATH, {}, 2, Stream::Err, sample_refusal("OUT_DIR is missing")},
        {"SampleOptionsWithoutOutDir", QM_SAMPLE_PATH, {"--things", "5", "--veins", "sparse"}, 2, Stream::Err,
         sample_refusal("OUT_DIR is missing")},
        {"SampleFuzzSeedsWithOutDir", QM_SAMPLE_PATH, {"--fuzz-seeds", "seeds", "out"}, 2, Stream::Err,
         sample_refusal("--fuzz-seeds DIR takes no OUT_DIR, --things or --veins")},
        {"SampleFuzzSeedsWithoutFolder", QM_SAMPLE_PATH, {"--fuzz-seeds"}, 2, Stream::Err,
         sample_refusal("--fuzz-seeds needs a folder")},
    }),
    [](const auto& info) { return info.param.name; });

// The count of things that a sample save's world_meta.xml gives: its
// structures and its few other things.
std::string things_of(const fs::path& save) {
  auto meta = stationeers::read_archive_entry(save, "world_meta.xml");
  if (!meta) return "<unreadable>";
  const std::size_t start = meta->find("<NumberOfThings>");
  const std::size_t end = meta->find("</NumberOfThings>");
  if (start == std::string::npos || end == std::string::npos) return "<none>";
  return meta->substr(start + 16, end - start - 16);
}

TEST(SampleOptions, StandBeforeAndAfterOutDir) {
  st::TempDir dir;
  const ToolRun run = run_tool(QM_SAMPLE_PATH, {"--things", "6", "out", "--veins", "sparse"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, (dir.path() / "out" / "profile").string() + "\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(st::folder_listing(dir.path()), std::set<std::string>{"out"});
  const fs::path saves = dir.path() / "out/profile/Documents/My Games/Stationeers/saves";
  // Mars: 6 structures, the two humans, the suit, its cell and a chip; the
  // Moon a quarter of the structures, its one human and the same three.
  EXPECT_EQ(things_of(saves / "Mars Colony/Mars Colony.save"), "11");
  EXPECT_EQ(things_of(saves / "Lunar Base/Lunar Base.save"), "5");
}

// Root reads everything, so the tool runs as an unprivileged user.
TEST(InvokeArguments, FileItMayNotReadIsNamedWithTheReason) {
  st::TempDir dir;
  const fs::path calls = dir.write_file("calls.json", "[]");
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec);
  fs::permissions(calls, fs::perms::none);
  const std::string got = st::run_unprivileged([&] {
    if (::access(QM_INVOKE_PATH, X_OK) != 0) return std::string("<out of reach>");
    const ToolRun run = run_tool(QM_INVOKE_PATH, {calls.string()}, dir.path());
    return std::to_string(run.status) + "|" + run.out + "|" + run.err;
  });
  if (got == "<out of reach>") GTEST_SKIP() << "the unprivileged user cannot run " << QM_INVOKE_PATH;
  EXPECT_EQ(got, "2||qm-invoke: cannot read " + calls.string() + ": Permission denied\n");
}

}  // namespace
}  // namespace quillmoor
