/*
 * Drives the updater against loopback HTTPS servers and compares what it returns with exact error
 * texts, request counts and the contents of a temporary folder. Most network tests are tables: a
 * row sets the servers' answers under the running test's own path and gives an endpoint or a
 * signature, and one shared body then runs the check, the download or the install. The servers and
 * keys are made once per test suite and shared by its tests, while the folder with the old program
 * is new for each test. Version order, error texts, deadline sums and the parsing of key files are
 * tested directly, without a server.
 */
#include "shell/updater.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>

#include <nlohmann/json.hpp>

#include "shell/support/update_network.hpp"
#include "support/temp_dir.hpp"

namespace quillmoor::shell {
namespace {

using stationeers::testing::folder_listing;
using stationeers::testing::read_file;
using stationeers::testing::TempDir;
using testing::HttpsServer;
using testing::MinisignTestKey;
using testing::SignOptions;
using testing::TestResponse;
using Network = testing::UpdateNetwork;

// The manifests key their packages by this name and the signed comments repeat it, so both must
// agree with what options() gives the updater.
constexpr std::string_view platform = "test-os-arch";
constexpr std::string_view old_program = "#!/bin/sh\necho the old program\n";

// A package that spans more than one progress step.
std::string new_program() {
  // The bytes depend on the index alone, so separate calls give equal packages: one call can be
  // signed, another served and a third compared with the installed file. The size is 307200 bytes;
  // byte 0 is 0x00 and byte 1 is 0xBB (2654435761 >> 13 is 324027, whose low byte is 187).
  std::string bytes(300 * 1024, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  return bytes;
}

std::string manifest(std::string_view version, std::string_view url = {}, std::string_view signature = {}) {
  // UpdateCheck compares these notes and this date with what the check returns, so a change here
  // must be made there too.
  nlohmann::json m = {{"version", version}, {"notes", "Fixes"}, {"pub_date", "2025-03-01T12:00:00Z"}};
  // Without a url the manifest names no package at all, which is enough for a version that is not
  // newer. The nested braces become JSON objects because each inner pair starts with a string:
  // {"test-os-arch": {"url": ..., "signature": ...}}.
  if (!url.empty()) m["platforms"] = {{platform, {{"url", url}, {"signature", signature}}}};
  return m.dump();
}

// Signs as a releaser does: the trusted comment names the release's version
// and platform beside minisign's own fields.
SignOptions signed_as(std::string_view version) {
  SignOptions sign;
  sign.trusted_comment =
      "timestamp:1700000000\tfile:Quillmoor\tversion:" + std::string(version) + "\tplatform:" + std::string(platform);
  return sign;
}

TestResponse ok(std::string body) { return TestResponse{200, {}, std::move(body)}; }
TestResponse redirect(std::string location) { return TestResponse{302, {{"Location", std::move(location)}}, {}}; }

// The fixture behind the tests that need a server. It gives them the shared network, a folder of
// their own holding the old program, and options that trust the test authority and the trusted
// key.
class UpdaterTest : public ::testing::Test {
 protected:
  // GoogleTest calls this once for each suite, the parameterised ones derived from this class
  // included. Tests of one suite therefore share keys, servers, answers and hit counts, and the
  // next suite starts with a new network after the old one is deleted.
  static void SetUpTestSuite() { net = new Network; }
  static void TearDownTestSuite() {
    delete net;
    net = nullptr;
  }

  void SetUp() override {
    target = dir.write_file("Quillmoor", old_program);
    // The mode is part of what an install must keep: UpdatePackage expects 0750 on the new file as
    // well. A failed assertion in SetUp keeps the test body from running.
    ASSERT_EQ(::chmod(target.c_str(), 0750), 0);
    // Each test has paths of its own on the shared servers.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The names of parameterised tests hold a slash, so "AnswersAsTheEndpointDoes/Newer" gives the
    // base path "/AnswersAsTheEndpointDoes_Newer". Names differ within a suite, so one test's
    // answers and hit counts cannot mix with another's.
    std::replace(name.begin(), name.end(), '/', '_');
    base = "/" + name;
  }

  // Gives options under which a release from the good server can install; a test then changes just
  // the limits or endpoints it is about. The running version is 0.1.2, so 0.1.3 is offered while
  // 0.1.2 and 0.1.1 are not.
  UpdaterOptions options(std::string endpoint) const {
    UpdaterOptions o;
    o.endpoints = {std::move(endpoint)};
    o.pubkey = net->trusted.public_key();
    o.current_version = {0, 1, 2};
    o.target = target;
    o.platform = platform;
    // The good server and the one with the wrong host name both hold certificates from this
    // authority. The untrusted server's certificate comes from the other authority, whose own
    // certificate is not passed here.
    o.ca_pem = net->authority.certificate_pem();
    return o;
  }

  // The target still holds the old program and nothing lies beside it.
  void expect_untouched() const {
    EXPECT_EQ(read_file(target), old_program);
    // Comparing the whole listing also catches a partly written or forgotten file beside the
    // program, which reading the target alone would miss.
    EXPECT_EQ(folder_listing(dir.path()), std::set<std::string>{"Quillmoor"});
  }

  static inline Network* net = nullptr;
  // GoogleTest makes a new fixture object for each test, so this folder and its files are never
  // carried over from one test to the next.
  TempDir dir;
  std::filesystem::path target;
  std::string base;
};

// --- Versions -------------------------------------------------------------------

TEST(UpdateVersion, NewerMeansStrictlyGreaterSemanticVersion) {
  struct Row {
    const char* version;
    bool newer;
  };
  // Parts compare as numbers, so 0.1.10 is newer than 0.1.2 although it sorts before it as text. A
  // pre-release ranks below its own release but above a lower one: 0.1.2-rc.1 is not newer than
  // 0.1.2, while 0.1.3-alpha.1 is. Build metadata does not count, so 0.1.2+build.7 is equal and
  // not newer.
  const Row rows[] = {
      {"0.1.3", true},        {"0.2.0", true},       {"1.0.0", true},          {"0.1.10", true},
      {"0.1.3-alpha.1", true}, {"0.1.2", false},     {"0.1.2+build.7", false}, {"0.1.2-rc.1", false},
      {"0.1.1", false},       {"0.0.99", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.version);
    auto newer = is_newer_version(row.version, {0, 1, 2});
    // The result holds either an error or a bool. This line asks only whether the version could be
    // read; the answer itself is behind the star on the next line.
    ASSERT_TRUE(newer) << to_string(newer.error());
    EXPECT_EQ(*newer, row.newer);
  }
  // Near misses that must be errors and not a quiet "not newer": a missing part, a leading v,
  // leading zeros in the core or in a numeric pre-release part, an empty suffix and a trailing
  // space. The last one has 20 nines, more than the 18446744073709551615 that 64 bits can hold.
  for (const char* bad : {"", "0.2", "v0.2.0", "01.2.3", "0.1.x", "0.1.3-", "0.1.3-01", "0.1.3+", "0.1.3 ",
                          "99999999999999999999.0.0"}) {
    SCOPED_TRACE(bad);
    auto newer = is_newer_version(bad, {0, 1, 2});
    ASSERT_FALSE(newer);
    EXPECT_EQ(to_string(newer.error()),
              "the release manifest's version \"" + std::string(bad) + "\" is not a semantic version");
  }
}

TEST(UpdateVersion, OneVersionTypeReadsWritesAndOrdersVersions) {
  auto offered = parse_semantic_version("1.20.3-rc.2+build.9");
  ASSERT_TRUE(offered);
  EXPECT_EQ(offered->text(), "1.20.3-rc.2");  // the build does not belong to the version
  EXPECT_EQ(SemanticVersion(0, 1, 2).text(), "0.1.2");
  struct Row {
    const char* lower;
    const char* higher;
  };
  // Semantic versioning's own example of precedence, step by step.
  const Row rows[] = {
      {"1.0.0-alpha", "1.0.0-alpha.1"},      {"1.0.0-alpha.1", "1.0.0-alpha.beta"}, {"1.0.0-alpha.beta", "1.0.0-beta"},
      {"1.0.0-beta", "1.0.0-beta.2"},        {"1.0.0-beta.2", "1.0.0-beta.11"},     {"1.0.0-beta.11", "1.0.0-rc.1"},
      {"1.0.0-rc.1", "1.0.0"},               {"1.0.0", "1.0.1"},                    {"1.9.0", "1.10.0"},
  };
  // The rows cover the rules of precedence one at a time: a shorter pre-release comes before a
  // longer one with the same start, a number comes before a word (alpha.1 before alpha.beta),
  // numbers compare by value (beta.2 before beta.11), and a pre-release comes before its release.
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.lower) + " < " + row.higher);
    auto lower = parse_semantic_version(row.lower);
    auto higher = parse_semantic_version(row.higher);
    ASSERT_TRUE(lower && higher);
    EXPECT_LT(compare(*lower, *higher), 0);
    // Comparing both ways round and with itself catches an order that is right in one direction
    // only, which a sort or a "newer than" test could otherwise hide.
    EXPECT_GT(compare(*higher, *lower), 0);
    EXPECT_EQ(compare(*lower, *lower), 0);
  }
  // Equal in precedence does not mean the same release: the signature check further down tells
  // 0.2.0+b1 from 0.2.0, though this comparison does not.
  EXPECT_EQ(compare(*parse_semantic_version("1.0.0+a"), *parse_semantic_version("1.0.0+b")), 0);
}

// --- Errors ---------------------------------------------------------------------

TEST(UpdateErrorText, AFileErrorNamesItsStepTheTargetAndTheSystemsReason) {
  using Step = UpdateError::FileStep;
  struct Row {
    const char* name;
    Step step;
    std::string text;
  };
  const Row rows[] = {
      {"no target", Step::NoTarget, "the update has no file to replace: the program's own path is unknown"},
      {"create", Step::Create, "cannot write the update beside /opt/q/Quillmoor: Permission denied"},
      {"write", Step::Write, "writing the update beside the program failed: Permission denied"},
      {"read target", Step::ReadTarget, "installing the update failed: cannot read /opt/q/Quillmoor: Permission denied"},
      {"finish", Step::FinishNew,
       "installing the update failed: cannot finish the new /opt/q/Quillmoor: Permission denied"},
      {"replace", Step::Replace, "installing the update failed: cannot replace /opt/q/Quillmoor: Permission denied"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The error is made from a number alone, without touching the path. EACCES gives the words
    // "Permission denied" at the end of the texts, except for NoTarget, whose text uses neither
    // the path nor the number although the error still carries the number.
    const UpdateError error = file_error(row.step, "/opt/q/Quillmoor", EACCES);
    EXPECT_EQ(error.kind, UpdateError::Kind::File);
    EXPECT_EQ(error.error_number, EACCES);
    EXPECT_EQ(to_string(error), row.text);
  }
}

// --- Checks ---------------------------------------------------------------------

struct CheckCase {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters, digits and underscores, as GoogleTest demands.
  const char* name;
  // Sets the servers' answers under `base` and gives the endpoint.
  std::function<std::string(Network&, const std::string& base)> serve;
  // Empty together with an empty error_kind means that the check succeeds and finds nothing to
  // offer.
  std::optional<std::string> offered;           // the release found
  // When this is set the row expects a failure, and `offered` is not looked at.
  std::optional<UpdateError::Kind> error_kind;  // the failure
  std::string error_text;                       // its exact text, unless it is the HTTP client's
};

class UpdateCheck : public UpdaterTest, public ::testing::WithParamInterface<CheckCase> {};

// Sorts the outcome into three: a failure, a success without a release, and a success with one.
// The result is an optional release inside a value-or-error, so the outer test tells whether the
// check worked and the inner one whether there is an update.
TEST_P(UpdateCheck, AnswersAsTheEndpointDoes) {
  const CheckCase& row = GetParam();
  std::string endpoint = row.serve(*net, base);
  Updater updater(options(endpoint));
  auto release = updater.check();
  if (row.error_kind) {
    // The message looks inside the result only after testing both layers, because a check that
    // wrongly succeeds may still hold no release.
    ASSERT_FALSE(release) << "offered " << (release && *release ? (*release)->version : "nothing");
    EXPECT_EQ(release.error().kind, *row.error_kind) << to_string(release.error());
    if (!row.error_text.empty()) {
      EXPECT_EQ(to_string(release.error()), row.error_text);
    }
  } else {
    ASSERT_TRUE(release) << to_string(release.error());
    ASSERT_EQ(release->has_value(), row.offered.has_value());
    if (row.offered) {
      EXPECT_EQ((*release)->version, *row.offered);
      // The address contains the server's port, which is known only at run time, so the test
      // compares the end that the rows have in common.
      EXPECT_THAT((*release)->url, ::testing::EndsWith("/package"));
      EXPECT_EQ((*release)->notes, "Fixes");
      EXPECT_EQ((*release)->pub_date, "2025-03-01T12:00:00Z");
    }
  }
  // Runs for successes too: finding a release must neither change the program nor leave a file in
  // its folder.
  expect_untouched();
}

// The manifest of `version` with its package under `base`, signed as that release.
std::string signed_manifest(Network& n, const std::string& base, std::string_view version) {
  // Signs the package but does not serve it. An offered release in UpdateCheck thus also shows
  // that a check judges a release from its manifest and signature, without the package being
  // there.
  return manifest(version, n.good.url(base + "/package"), n.trusted.sign(new_program(), signed_as(version)));
}

// Sets the answer and returns its address in one step, so a row can pass the result on as the
// endpoint. The stalled-manifest test calls it twice with one base and relies on the second answer
// taking the place of the first.
std::string serve_manifest(HttpsServer& server, const std::string& base, TestResponse response) {
  server.answer(base + "/latest.json", std::move(response));
  return server.url(base + "/latest.json");
}

// The Older and Equal rows serve manifests that name no package and still expect success, so the
// version is weighed before a package is asked for. TooLarge serves 2 << 20, or 2097152, spaces
// and expects the size to be the error, not the JSON. The UntrustedAuthority and WrongHost rows
// can use unsigned manifests because the connection has to fail before any content is read.
const CheckCase check_cases[] = {
    {"NoContent", [](Network& n, const std::string& b) { return serve_manifest(n.good, b, {204, {}, {}}); },
     std::nullopt, std::nullopt, ""},
    {"NotFound",
     [](Network& n, const std::string& b) { return serve_manifest(n.good, b, {404, {}, "no such file"}); },
     std::nullopt, UpdateError::Kind::NoRelease, "Could not fetch a valid release JSON from the remote"},
    {"Older", [](Network& n, const std::string& b) { return serve_manifest(n.good, b, ok(manifest("0.1.1"))); },
     std::nullopt, std::nullopt, ""},
    {"Equal", [](Network& n, const std::string& b) { return serve_manifest(n.good, b, ok(manifest("0.1.2"))); },
     std::nullopt, std::nullopt, ""},
    {"Newer",
     [](Network& n, const std::string& b) {
       return serve_manifest(n.good, b, ok(signed_manifest(n, b, "0.2.0")));
     },
     "0.2.0", std::nullopt, ""},
    {"NewerForEveryPlatform",
     [](Network& n, const std::string& b) {
       // The other manifest form: url and signature stand at the top level instead of under a
       // platform's name. The signed comment still has to name this platform.
       nlohmann::json m = {{"version", "0.1.3"}, {"notes", "Fixes"}, {"pub_date", "2025-03-01T12:00:00Z"},
                           {"url", n.good.url(b + "/package")},
                           {"signature", n.trusted.sign(new_program(), signed_as("0.1.3"))}};
       return serve_manifest(n.good, b, ok(m.dump()));
     },
     "0.1.3", std::nullopt, ""},
    {"RedirectToHttps",
     [](Network& n, const std::string& b) {
       // The final manifest is complete and signed, so the row passes only if the updater follows
       // the redirect and then handles the answer as if it had come directly.
       n.good.answer(b + "/moved.json", ok(signed_manifest(n, b, "0.2.0")));
       return serve_manifest(n.good, b, redirect(n.good.url(b + "/moved.json")));
     },
     "0.2.0", std::nullopt, ""},
    {"InvalidJson", [](Network& n, const std::string& b) { return serve_manifest(n.good, b, ok("{\"version\": 0.2")); },
     std::nullopt, UpdateError::Kind::Manifest, "the release manifest is not valid JSON"},
    {"NotAnObject", [](Network& n, const std::string& b) { return serve_manifest(n.good, b, ok("[\"0.2.0\"]")); },
     std::nullopt, UpdateError::Kind::Manifest, "the release manifest is not a JSON object"},
    {"NoVersion", [](Network& n, const std::string& b) { return serve_manifest(n.good, b, ok(R"({"notes":"x"})")); },
     std::nullopt, UpdateError::Kind::Manifest, "the release manifest has no version"},
    {"NoPackageForThisPlatform",
     [](Network& n, const std::string& b) {
       // The version is newer, so a package is needed, and the only entry belongs to another
       // platform. The updater must report its own platform as missing and not fall back on the
       // entry it finds.
       nlohmann::json m = {{"version", "0.2.0"}, {"platforms", {{"other-os", {{"url", "https://x/"}, {"signature", "c2ln"}}}}}};
       return serve_manifest(n.good, b, ok(m.dump()));
     },
     std::nullopt, UpdateError::Kind::Manifest, "the release manifest has no package for test-os-arch"},
    {"TooLarge",
     [](Network& n, const std::string& b) { return serve_manifest(n.good, b, ok(std::string(2u << 20, ' '))); },
     std::nullopt, UpdateError::Kind::TooLarge, ""},
    {"HttpEndpoint",
     [](Network& n, const std::string& b) {
       serve_manifest(n.good, b, ok(manifest("0.2.0")));
       // Only the scheme differs from the address just served. The refusal is the updater's own
       // and has its own kind, NotHttps.
       return n.good.url(b + "/latest.json", "http");
     },
     std::nullopt, UpdateError::Kind::NotHttps, ""},
    {"RedirectToHttp",
     [](Network& n, const std::string& b) {
       n.good.answer(b + "/moved.json", ok(signed_manifest(n, b, "0.2.0")));
       // Differs from RedirectToHttps only in the scheme of the second address. The first address
       // is https, so the failure comes up while the request is under way and its kind is Request,
       // not NotHttps.
       return serve_manifest(n.good, b, redirect(n.good.url(b + "/moved.json", "http")));
     },
     std::nullopt, UpdateError::Kind::Request, ""},
    {"UntrustedAuthority",
     [](Network& n, const std::string& b) { return serve_manifest(n.untrusted, b, ok(manifest("0.2.0"))); },
     std::nullopt, UpdateError::Kind::Request, ""},
    {"WrongHost",
     [](Network& n, const std::string& b) { return serve_manifest(n.wrong_host, b, ok(manifest("0.2.0"))); },
     std::nullopt, UpdateError::Kind::Request, ""},
};

// The row's name takes the place of the default index, giving names such as
// Manifests/UpdateCheck.AnswersAsTheEndpointDoes/Newer. The same name ends up in the test's base
// path.
INSTANTIATE_TEST_SUITE_P(Manifests, UpdateCheck, ::testing::ValuesIn(check_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdaterTest, RefusalsNameTheAddressAndTheReason) {
  std::string endpoint = net->good.url(base + "/latest.json", "http");
  // No answer is set at this address, since the scheme alone decides. The error must quote the
  // endpoint in full.
  auto plain = Updater(options(endpoint)).check();
  ASSERT_FALSE(plain);
  EXPECT_EQ(to_string(plain.error()), "the update address " + endpoint + " is not an https address");
  EXPECT_EQ(net->good.hits(base + "/latest.json"), 0);

  std::string wrong = serve_manifest(net->wrong_host, base, ok(manifest("0.2.0")));
  auto refused = Updater(options(wrong)).check();
  ASSERT_FALSE(refused);
  // What follows "failed: " is worded by the HTTP client, so only the updater's own part of the
  // text is compared.
  EXPECT_THAT(to_string(refused.error()), ::testing::StartsWith("the update request to " + wrong + " failed: "));
  // The server's certificate is for wrong.example while the address is 127.0.0.1. A count of 0
  // shows that the connection ended before a request was sent, not merely that its answer was
  // thrown away.
  EXPECT_EQ(net->wrong_host.hits(base + "/latest.json"), 0) << "the request went out over an unverified connection";
}

TEST_F(UpdaterTest, AMissingManifestFallsThroughToTheNextEndpoint) {
  // Nothing is served at this path, so the first endpoint answers 404. Alone that would be the
  // NoRelease error of the NotFound row; with a second endpoint in the list it must only move the
  // check on.
  UpdaterOptions o = options(net->good.url(base + "/missing.json"));
  o.endpoints.push_back(serve_manifest(net->good, base, ok(signed_manifest(*net, base, "0.3.0"))));
  auto release = Updater(o).check();
  ASSERT_TRUE(release) << to_string(release.error());
  // The line before tests that the check worked, this one that it found a release. Both are needed
  // before the version can be read.
  ASSERT_TRUE(*release);
  EXPECT_EQ((*release)->version, "0.3.0");
}

// --- What a release's signature names -------------------------------------------

struct ReleaseCase {
  const char* name;
  const char* offered;         // the manifest's version
  const char* signed_version;  // the release whose package is served, signed
  std::string comment;         // the trusted comment signed with it
  std::string error;           // the check's failure; empty: it installs
  bool one_package = false;    // the manifest gives one package for every platform
  std::optional<std::string> written_comment = std::nullopt;  // shown in place of the signed one
  // Signs with the network's other key, while the updater still holds the trusted one.
  bool other_key = false;
};

// GoogleTest finds this by argument type and uses it to show a row. Without it, a failure would
// print the struct as raw bytes.
void PrintTo(const ReleaseCase& row, std::ostream* out) { *out << row.name; }

class SignedRelease : public UpdaterTest, public ::testing::WithParamInterface<ReleaseCase> {};

// The whole way through: a check of the served manifest, then the install of
// what it offered. A release is offered only as what its signature names.
TEST_P(SignedRelease, InstallsOnlyTheReleaseTheSignatureNames) {
  const ReleaseCase& row = GetParam();
  // The script names the release it was signed as, so its content shows which package ended up in
  // the target.
  const std::string package = "#!/bin/sh\necho release " + std::string(row.signed_version) + "\n";
  const std::string path = base + "/package";
  SignOptions sign;
  sign.trusted_comment = row.comment;
  sign.written_comment = row.written_comment;
  // The signature always covers the bytes that are served. What a row varies is the signing key,
  // the signed comment and the comment shown in its place.
  const std::string signature = (row.other_key ? net->other : net->trusted).sign(package, sign);
  nlohmann::json m = {{"version", row.offered}};
  nlohmann::json entry = {{"url", net->good.url(path)}, {"signature", signature}};
  if (row.one_package) {
    // Merges url and signature into the top level, beside the version, which gives the form
    // without a platform table.
    m.update(entry);
  } else {
    m["platforms"] = {{platform, entry}};
  }
  net->good.answer(path, ok(package));
  // The updater gets its endpoint here, after the package's answer is set, and the same object
  // later installs what it offered.
  Updater updater(options(serve_manifest(net->good, base, ok(m.dump()))));

  auto release = updater.check();
  if (!row.error.empty()) {
    ASSERT_FALSE(release) << "offered " << (release && *release ? (*release)->version : "nothing");
    EXPECT_EQ(to_string(release.error()), row.error);
    // The package is there to be fetched, so a count of 0 proves that the check refused the
    // release from the manifest and signature alone.
    EXPECT_EQ(net->good.hits(path), 0);
    expect_untouched();
    return;
  }
  ASSERT_TRUE(release) << to_string(release.error());
  ASSERT_TRUE(*release);
  EXPECT_EQ((*release)->version, row.offered);
  // The first star opens the value-or-error, the second the optional. The release is passed on
  // just as the check returned it, so this also tests that a checked release is accepted again by
  // the download.
  auto installed = updater.download_and_install(**release, [](const DownloadEvent&) {});
  ASSERT_TRUE(installed) << to_string(installed.error());
  EXPECT_EQ(read_file(target), package);
  EXPECT_EQ(folder_listing(dir.path()), std::set<std::string>{"Quillmoor"});
}

// Fields are split at spaces and tabs and matched exactly. "version: 0.2.0" is an empty version
// field followed by a loose word, so no version is named; a vertical tab does not split, so the
// platform after it stays part of the file field. Of two versions the first counts, which is why
// VersionNamedTwice reports 0.1.0. In CommentEditedToTheOfferedVersion the shown comment would
// match, but the signature over the comment fails first.
const ReleaseCase release_cases[] = {
    {.name = "SignedWithItsVersionAndPlatform", .offered = "0.2.0", .signed_version = "0.2.0",
     .comment = "timestamp:1700000000\tfile:Quillmoor\tversion:0.2.0\tplatform:test-os-arch", .error = ""},
    {.name = "OnePackageSignedWithItsVersionAndPlatform", .offered = "0.1.3", .signed_version = "0.1.3",
     .comment = "version:0.1.3 platform:test-os-arch", .error = "", .one_package = true},
    // As `minisign -t "version:... platform:..."` writes it; the build is part of the version offered.
    {.name = "FieldsApartBySpaces", .offered = "0.2.0+build.7", .signed_version = "0.2.0+build.7",
     .comment = "version:0.2.0+build.7 platform:test-os-arch", .error = ""},
    {.name = "OldPackageOfferedAsNewer", .offered = "9.9.9", .signed_version = "0.1.0",
     .comment = "timestamp:1600000000\tfile:Quillmoor\tversion:0.1.0\tplatform:test-os-arch",
     .error = "the release's signature is for version 0.1.0, not 9.9.9"},
    {.name = "NoVersion", .offered = "0.2.0", .signed_version = "0.1.0",
     .comment = "timestamp:1600000000\tfile:Quillmoor",
     .error = "the release's signature names no version; it must name 0.2.0"},
    {.name = "EmptyVersionField", .offered = "0.2.0", .signed_version = "0.2.0",
     .comment = "version: 0.2.0 platform:test-os-arch",
     .error = "the release's signature names no version; it must name 0.2.0"},
    {.name = "OtherVersion", .offered = "0.2.0", .signed_version = "0.3.0",
     .comment = "version:0.3.0\tplatform:test-os-arch", .error = "the release's signature is for version 0.3.0, not 0.2.0"},
    {.name = "VersionNamedTwice", .offered = "0.2.0", .signed_version = "0.1.0",
     .comment = "version:0.1.0 version:0.2.0 platform:test-os-arch",
     .error = "the release's signature is for version 0.1.0, not 0.2.0"},
    // The same precedence is not the same release.
    {.name = "OtherBuild", .offered = "0.2.0+evil.meta", .signed_version = "0.2.0+b1",
     .comment = "version:0.2.0+b1 platform:test-os-arch",
     .error = "the release's signature is for version 0.2.0+b1, not 0.2.0+evil.meta"},
    {.name = "BuildLeftOut", .offered = "0.2.0", .signed_version = "0.2.0+b1",
     .comment = "version:0.2.0+b1 platform:test-os-arch",
     .error = "the release's signature is for version 0.2.0+b1, not 0.2.0"},
    {.name = "OtherPlatform", .offered = "0.2.0", .signed_version = "0.2.0",
     .comment = "version:0.2.0\tplatform:linux-aarch64",
     .error = "the release's signature is for platform linux-aarch64, not test-os-arch"},
    // A platform named in any other form than the one exact field is none.
    {.name = "NoPlatform", .offered = "0.2.0", .signed_version = "0.2.0",
     .comment = "timestamp:1700000000\tfile:Quillmoor\tversion:0.2.0",
     .error = "the release's signature names no platform; it must name test-os-arch"},
    {.name = "EmptyPlatformField", .offered = "0.2.0", .signed_version = "0.2.0",
     .comment = "version:0.2.0 platform:",
     .error = "the release's signature names no platform; it must name test-os-arch"},
    {.name = "PlatformInCapitals", .offered = "0.2.0", .signed_version = "0.2.0",
     .comment = "version:0.2.0 PLATFORM:windows-x86_64",
     .error = "the release's signature names no platform; it must name test-os-arch"},
    {.name = "PlatformWithAnEqualsSign", .offered = "0.2.0", .signed_version = "0.2.0",
     .comment = "version:0.2.0 platform=windows-x86_64",
     .error = "the release's signature names no platform; it must name test-os-arch"},
    {.name = "PlatformAfterAVerticalTab", .offered = "0.2.0", .signed_version = "0.2.0",
     .comment = "version:0.2.0 file:q\vplatform:windows-x86_64",
     .error = "the release's signature names no platform; it must name test-os-arch"},
    {.name = "CommentEditedToTheOfferedVersion", .offered = "9.9.9", .signed_version = "0.1.0",
     .comment = "version:0.1.0\tplatform:test-os-arch", .error = "The signature verification failed",
     .written_comment = "version:9.9.9\tplatform:test-os-arch"},
    {.name = "SignedWithAnotherKey", .offered = "0.2.0", .signed_version = "0.2.0",
     .comment = "version:0.2.0\tplatform:test-os-arch",
     .error = "The signature was created with a different key than the one provided", .other_key = true},
};

INSTANTIATE_TEST_SUITE_P(Releases, SignedRelease, ::testing::ValuesIn(release_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Packages -------------------------------------------------------------------

struct PackageCase {
  const char* name;
  // Serves the package under `path` and gives its signature.
  std::function<std::string(Network&, HttpsServer& server, const std::string& path)> serve;
  std::string error;  // empty: it installs
  // When set, the row is a failure even if `error` is empty. The rows that set it leave `error`
  // empty, so their kind is compared and their text is not.
  std::optional<UpdateError::Kind> kind = std::nullopt;
};

class UpdatePackage : public UpdaterTest, public ::testing::WithParamInterface<PackageCase> {};

// Skips the check and hands a release made here straight to the install, so these rows test the
// download's own verification. A row with neither an error nor a kind must install; the others
// must fail and leave the folder as it was.
TEST_P(UpdatePackage, InstallsOnlyAVerifiedPackage) {
  const PackageCase& row = GetParam();
  const std::string path = base + "/package";
  // The signature stays empty until the row's function has run, because that function both serves
  // the package and signs it.
  UpdateRelease release{"0.2.0", std::nullopt, std::nullopt, net->good.url(path), {}};
  release.signature = row.serve(*net, net->good, path);
  // For this row the expected kind is also an input: it turns the address into an http one, with
  // the package and signature left valid.
  if (row.kind == UpdateError::Kind::NotHttps) release.url = net->good.url(path, "http");
  // Nothing is served at this endpoint. The download takes its address from the release, so the
  // options only need some endpoint here.
  UpdaterOptions o = options(net->good.url(base + "/latest.json"));
  // 1 MiB lets the 300 KiB package through and stops the 2 MiB one of the TooLarge row.
  o.package_limit = 1u << 20;

  std::vector<DownloadEvent> events;
  auto installed = Updater(o).download_and_install(release, [&](const DownloadEvent& e) { events.push_back(e); });

  if (row.error.empty() && !row.kind) {
    ASSERT_TRUE(installed) << to_string(installed.error());
    EXPECT_EQ(read_file(target), new_program());
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type and keeps the permission, set-id and sticky bits. The new file
    // must have taken over the 0750 that SetUp gave the old one.
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_EQ(folder_listing(dir.path()), std::set<std::string>{"Quillmoor"});
    // One Started, at least one Progress and one Finished. Checking this first also makes front(),
    // back() and the loop below valid.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().kind, DownloadEvent::Kind::Started);
    // In the redirected row this must be the size of the final package, 307200 bytes, and not that
    // of the redirect's empty answer.
    EXPECT_EQ(events.front().content_length, new_program().size());
    EXPECT_EQ(events.back().kind, DownloadEvent::Kind::Finished);
    std::uint64_t total = 0;
    // Covers everything between the first and the last event. Writing i + 1 < size instead of i <
    // size - 1 keeps the unsigned bound from wrapping round when the list is empty.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
      EXPECT_EQ(events[i].kind, DownloadEvent::Kind::Progress);
      total += events[i].chunk_length;
    }
    // The chunks must add up to the whole package, so progress is neither lost nor counted twice;
    // how many chunks there are is left open.
    EXPECT_EQ(total, new_program().size());
    return;
  }
  ASSERT_FALSE(installed);
  if (row.kind) {
    EXPECT_EQ(installed.error().kind, *row.kind) << to_string(installed.error());
  }
  if (!row.error.empty()) {
    EXPECT_EQ(to_string(installed.error()), row.error);
  }
  expect_untouched();
}

std::string serve_signed(HttpsServer& server, const std::string& path, const MinisignTestKey& key,
                         const SignOptions& sign = signed_as("0.2.0")) {
  // Serves and signs the same bytes, so a row that uses this helper can fail only through the key,
  // the sign options or the address.
  server.answer(path, ok(new_program()));
  return key.sign(new_program(), sign);
}

// The rows that fail with a text separate two causes: a signature made with a key of another id is
// named as such, while a matching id with wrong bytes gives "The signature verification failed".
// The NotFound row serves nothing but gives a valid signature, so the updater gets as far as the
// 404 and reports its status.
const PackageCase package_cases[] = {
    {"Valid", [](Network& n, HttpsServer& s, const std::string& p) { return serve_signed(s, p, n.trusted); }, ""},
    {"ValidLegacySignature",
     [](Network& n, HttpsServer& s, const std::string& p) {
       SignOptions legacy = signed_as("0.2.0");
       // Signs the package itself, marked Ed, where the default signs its hash, marked ED. The
       // updater must accept both.
       legacy.prehashed = false;
       return serve_signed(s, p, n.trusted, legacy);
     },
     ""},
    {"RedirectedToHttps",
     [](Network& n, HttpsServer& s, const std::string& p) {
       // The signature covers the package's bytes and not its address, so it holds wherever the
       // redirect leads.
       s.answer(p, redirect(s.url(p + "/real")));
       s.answer(p + "/real", ok(new_program()));
       return n.trusted.sign(new_program(), signed_as("0.2.0"));
     },
     ""},
    {"OneByteChanged",
     [](Network& n, HttpsServer& s, const std::string& p) {
       std::string changed = new_program();
       // Flips the lowest bit of byte 153600. The length stays the same, so only the signature can
       // tell the two packages apart.
       changed[changed.size() / 2] ^= 0x01;
       s.answer(p, ok(changed));
       return n.trusted.sign(new_program(), signed_as("0.2.0"));
     },
     "The signature verification failed"},
    {"OtherKey", [](Network& n, HttpsServer& s, const std::string& p) { return serve_signed(s, p, n.other); },
     "The signature was created with a different key than the one provided"},
    {"ForgedWithTheRightKeyId",
     [](Network& n, HttpsServer& s, const std::string& p) {
       SignOptions forged = signed_as("0.2.0");
       // The signature claims the trusted key's id but was made with the other key. It gets past
       // the comparison of ids that stops the OtherKey row and must then fail on the signature
       // itself.
       forged.claimed_key_id = n.trusted.key_id();
       return serve_signed(s, p, n.other, forged);
     },
     "The signature verification failed"},
    {"EditedTrustedComment",
     [](Network& n, HttpsServer& s, const std::string& p) {
       SignOptions edited = signed_as("0.2.0");
       // The file shows this comment while the signature covers the one from signed_as. This one
       // names no version or platform, yet the expected error is the failed verification, so the
       // comment must be verified before its fields are read.
       edited.written_comment = "timestamp:1700000000\tfile:Quillmoor\tchannel:stable";
       return serve_signed(s, p, n.trusted, edited);
     },
     "The signature verification failed"},
    {"SignatureNotBase64",
     [](Network&, HttpsServer& s, const std::string& p) {
       s.answer(p, ok(new_program()));
       // The space and the exclamation mark are not in the base64 alphabet, so the text fails at
       // the first decoding step.
       return std::string("not base64!");
     },
     "the update signature is not a minisign signature: it is not base64 text"},
    {"NotFound",
     [](Network& n, HttpsServer&, const std::string&) { return n.trusted.sign(new_program(), signed_as("0.2.0")); },
     "", UpdateError::Kind::Status},
    {"TooLarge",
     [](Network& n, HttpsServer& s, const std::string& p) {
       std::string huge(2u << 20, 'x');
       s.answer(p, ok(huge));
       // The signature is valid for the large package, which leaves its size as the only reason to
       // refuse it.
       return n.trusted.sign(huge, signed_as("0.2.0"));
     },
     "", UpdateError::Kind::TooLarge},
    {"HttpAddress", [](Network& n, HttpsServer& s, const std::string& p) { return serve_signed(s, p, n.trusted); },
     "", UpdateError::Kind::NotHttps},
    {"RedirectToHttp",
     [](Network& n, HttpsServer& s, const std::string& p) {
       // Nothing is served at the second address. The step from https to http has to end the
       // request.
       s.answer(p, redirect(s.url(p + "/real", "http")));
       return n.trusted.sign(new_program(), signed_as("0.2.0"));
     },
     "", UpdateError::Kind::Request},
};

INSTANTIATE_TEST_SUITE_P(Packages, UpdatePackage, ::testing::ValuesIn(package_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdaterTest, APackageSignedWithAnotherKeyIsNeverFetched) {
  const std::string path = base + "/package";
  // The right package is served, so a fetch would succeed if it were tried. The key id in the
  // signature is enough to refuse it beforehand, and the hit count below shows that it did.
  UpdateRelease release{"0.2.0", std::nullopt, std::nullopt, net->good.url(path),
                        serve_signed(net->good, path, net->other)};
  auto downloaded = Updater(options(net->good.url(base + "/latest.json"))).download(release, [](const auto&) {});
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(net->good.hits(path), 0);
}

TEST_F(UpdaterTest, TheDownloadChecksAgainWhatTheSignatureNames) {
  // A record whose version is not its signature's never reaches the network.
  const std::string path = base + "/package";
  // A check would not have offered this release, so it is put together by hand: the record says
  // 0.3.0 and the comment signed with the trusted key says 0.2.0. The download may not rely on an
  // earlier check having compared them.
  UpdateRelease release{"0.3.0", std::nullopt, std::nullopt, net->good.url(path),
                        serve_signed(net->good, path, net->trusted, signed_as("0.2.0"))};
  auto installed = Updater(options(net->good.url(base + "/latest.json"))).download_and_install(release, [](const auto&) {});
  ASSERT_FALSE(installed);
  EXPECT_EQ(to_string(installed.error()), "the release's signature is for version 0.2.0, not 0.3.0");
  EXPECT_EQ(installed.error().kind, UpdateError::Kind::Release);
  EXPECT_EQ(net->good.hits(path), 0);
  expect_untouched();
}

TEST_F(UpdaterTest, ADownloadedPackageThatIsDroppedLeavesNothing) {
  const std::string path = base + "/package";
  UpdateRelease release{"0.2.0", std::nullopt, std::nullopt, net->good.url(path),
                        serve_signed(net->good, path, net->trusted)};
  Updater updater(options(net->good.url(base + "/latest.json")));
  {
    // The inner block sets the lifetime of the downloaded package. While it lives, its file holds
    // the complete new program and the target is still the old one; leaving the block without
    // installing must remove that file.
    auto downloaded = updater.download(release, [](const auto&) {});
    ASSERT_TRUE(downloaded) << to_string(downloaded.error());
    EXPECT_EQ(read_file(downloaded->path()), new_program());
    EXPECT_EQ(read_file(target), old_program);
  }
  expect_untouched();
}

TEST_F(UpdaterTest, AMissingTargetIsAnInstallError) {
  const std::string path = base + "/package";
  UpdateRelease release{"0.2.0", std::nullopt, std::nullopt, net->good.url(path),
                        serve_signed(net->good, path, net->trusted)};
  // Removed after the package is served and signed, so everything up to the install is in order
  // and the error comes from reading the old program.
  std::filesystem::remove(target);
  auto installed = Updater(options(net->good.url(base + "/latest.json"))).download_and_install(release, [](const auto&) {});
  ASSERT_FALSE(installed);
  EXPECT_EQ(to_string(installed.error()),
            "installing the update failed: cannot read " + target.string() + ": No such file or directory");
  // An empty folder shows two things: the new file was cleaned up after the failure, and the
  // package was not put where the missing target had been.
  EXPECT_TRUE(folder_listing(dir.path()).empty());
}

// --- Deadlines ------------------------------------------------------------------

using std::chrono_literals::operator""ms;

// A server that sends `body` one byte every 0.8 s, after the first `at_once`
// bytes. The bodies are short, so a deadline that does not hold fails the test
// (the answer completes) rather than hanging it.
TestResponse stalled(std::string body, std::size_t at_once = 0) {
  // `at_once` bytes go out with the head, and the rest follows one byte per 800 ms. A body of 19
  // bytes with nothing at once would take about 15 seconds to arrive.
  TestResponse response = ok(std::move(body));
  response.drip = 800ms;
  response.drip_after = at_once;
  return response;
}

TEST(UpdateDeadlines, ThePackageMayTakeWhatItsSizeCapTakesAtTheLeastRate) {
  // Default options, so this first half pins the values the updater uses when nobody sets them.
  // Changing a default means changing the numbers here.
  const UpdaterOptions production;
  EXPECT_EQ(production.manifest_deadline, 60'000ms);
  const TransferDeadline package = production.package_deadline();
  EXPECT_EQ(package.least_bytes, 16u << 10);
  EXPECT_EQ(package.window, 30'000ms);
  // 256 MiB divided by 16 KiB is 16384 windows; at 30 seconds each that is 491520 seconds.
  EXPECT_EQ(package.whole, std::chrono::seconds(16384 * 30));  // 256 MiB at 16 KiB per 30 s

  UpdaterOptions o;
  o.package_limit = 100;
  o.package_least_bytes = 16;
  o.package_window = 2000ms;
  // 100 bytes at 16 per window is 6.25 windows, which rounds up to 7, and 7 times 2000 ms is 14000
  // ms. Rounding down would cut off a transfer that keeps exactly to the least rate.
  EXPECT_EQ(o.package_deadline().whole, 14'000ms) << "a part of a window counts as a whole one";
  o.package_limit = std::numeric_limits<std::uint64_t>::max();
  o.package_least_bytes = 1;
  // The largest limit at one byte per window would be 2^64 - 1 windows of 2000 ms, far more than
  // the type can hold. The result must stop at the largest value and not wrap round to a short or
  // negative deadline.
  EXPECT_EQ(o.package_deadline().whole.count(), std::numeric_limits<std::chrono::milliseconds::rep>::max());
}

TEST(UpdateErrorText, ATransferCutShortSaysTheServerWasTooSlow) {
  using Step = UpdateError::SlowStep;
  const std::string url = "https://example.invalid/latest.json";
  const std::string start = "the update request to " + url + " failed: the server was too slow; ";
  struct Row {
    Step step;
    std::uint64_t milliseconds;
    std::uint64_t least_bytes;
    std::string text;
  };
  // Milliseconds are shown as seconds without trailing zeros: 1250 becomes 1.25 and 500 becomes
  // 0.5. Only exactly one second takes the singular. The Whole rows pass 0 for the least bytes
  // because their text does not mention them.
  const Row rows[] = {
      {Step::Whole, 60'000, 0, "the answer did not arrive within 60 seconds"},
      {Step::Whole, 1'000, 0, "the answer did not arrive within 1 second"},
      {Step::Whole, 1'250, 0, "the answer did not arrive within 1.25 seconds"},
      {Step::Stalled, 30'000, 16384, "less than 16384 bytes arrived in 30 seconds"},
      {Step::Stalled, 500, 1024, "less than 1024 bytes arrived in 0.5 seconds"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const UpdateError error = too_slow_error(url, row.step, row.milliseconds, row.least_bytes);
    EXPECT_EQ(error.kind, UpdateError::Kind::TooSlow);
    EXPECT_EQ(to_string(error), start + row.text);
  }
}

TEST_F(UpdaterTest, AStalledManifestEndsTheCheckAtItsDeadlineAndTheNextCheckRuns) {
  const std::string endpoint = serve_manifest(net->good, base, stalled(R"({"version":"0.1.1"})"));
  UpdaterOptions o = options(endpoint);
  // At one byte per 800 ms, a byte or two of the 19 has arrived by now. The deadline covers the
  // whole answer, so a slow trickle does not extend it.
  o.manifest_deadline = 1500ms;
  Updater updater(o);
  auto release = updater.check();
  ASSERT_FALSE(release) << "the check waited for the whole answer";
  EXPECT_EQ(release.error().kind, UpdateError::Kind::TooSlow);
  EXPECT_EQ(to_string(release.error()), "the update request to " + endpoint +
                                            " failed: the server was too slow; the answer did not arrive within "
                                            "1.5 seconds");
  expect_untouched();

  // The same path now answers at once, and the same updater asks again. The server handles one
  // connection at a time, so this works only if the first check has closed its connection and left
  // the updater usable.
  serve_manifest(net->good, base, ok(signed_manifest(*net, base, "0.2.0")));
  auto next = updater.check();
  ASSERT_TRUE(next) << to_string(next.error());
  ASSERT_TRUE(*next);
  EXPECT_EQ((*next)->version, "0.2.0");
}

struct StallCase {
  const char* name;
  // Also the length of the filler put before the script, so the stall begins exactly where the
  // filler ends.
  std::size_t at_once;  // bytes of the package sent before the stall
};

void PrintTo(const StallCase& row, std::ostream* out) { *out << row.name; }

class StalledPackage : public UpdaterTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(StalledPackage, EndsTheInstallWhenAWindowMovesTooLittle) {
  const std::string path = base + "/package";
  // The script after the filler has 23 bytes, which take about 18 seconds at 800 ms each. A
  // download that ignored its window would finish, and the test would fail instead of hanging.
  const std::string package = std::string(GetParam().at_once, 'p') + "#!/bin/sh\necho stalled\n";
  net->good.answer(path, stalled(package, GetParam().at_once));
  // The signature fits the package, its version and its platform, so nothing refuses the release
  // before the transfer starts.
  UpdateRelease release{"0.2.0", std::nullopt, std::nullopt, net->good.url(path),
                        net->trusted.sign(package, signed_as("0.2.0"))};
  UpdaterOptions o = options(net->good.url(base + "/latest.json"));
  o.package_least_bytes = 1024;
  // A window of 1.5 seconds sees one or two bytes during the stall, far below 1024. The limit for
  // the whole transfer is still worked out from the default size cap and lies days away, so it
  // cannot be what ends the download.
  o.package_window = 1500ms;

  auto installed = Updater(o).download_and_install(release, [](const DownloadEvent&) {});
  ASSERT_FALSE(installed) << "the download waited for the whole package";
  EXPECT_EQ(installed.error().kind, UpdateError::Kind::TooSlow);
  EXPECT_EQ(to_string(installed.error()), "the update request to " + release.url +
                                              " failed: the server was too slow; less than 1024 bytes arrived in "
                                              "1.5 seconds");
  expect_untouched();
}

// AfterAFastStart sends 4096 bytes at once, four times what a window needs. Measured from the
// start of the transfer, the rate would look good for several windows; only a window that moves
// along notices the stall in time.
const StallCase stall_cases[] = {
    {"FromTheStart", 0},
    // More than a window's worth first: the window moves with the transfer.
    {"AfterAFastStart", 4096},
};

INSTANTIATE_TEST_SUITE_P(Stalls, StalledPackage, ::testing::ValuesIn(stall_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Keys -----------------------------------------------------------------------

TEST(MinisignFiles, MalformedKeysAndSignaturesAreRefusedWithTheirReason) {
  MinisignTestKey key;
  // A key file made by the test key must parse and give back the same id. This shows that the
  // malformed files below are refused for their faults and not because the helper's format is
  // wrong.
  auto good_key = parse_minisign_public_key(key.public_key());
  ASSERT_TRUE(good_key) << to_string(good_key.error());
  EXPECT_EQ(good_key->key_id, key.key_id());

  // Two letters for the algorithm and 40 bytes, 8 for the id and 32 for the key, make the 42 bytes
  // of a key record. The filler is no real key, since these rows test the shape alone.
  const std::string record = testing::base64(std::string("Ed") + std::string(40, 'k'));
  struct Row {
    const char* name;
    std::string key_text;
    std::string error;
  };
  // Each row breaks one rule. The texts are encoded twice, the record first and then the file
  // around it, as the updater expects. The "other algorithm" row keeps the right length of 42
  // bytes, so its first two letters are what is wrong.
  const Row keys[] = {
      {"not base64", "%%%", "it is not base64 text"},
      {"one line", testing::base64("untrusted comment: x\n"), "a key file has two lines"},
      {"no comment", testing::base64("comment: x\n" + record + "\n"), "its first line is not an untrusted comment"},
      {"short record", testing::base64("untrusted comment: x\n" + testing::base64("Ed1234") + "\n"),
       "its key line does not hold a key"},
      {"other algorithm",
       testing::base64("untrusted comment: x\n" + testing::base64(std::string("Xy") + std::string(40, 'k')) + "\n"),
       "it is not an Ed25519 key"},
  };
  for (const Row& row : keys) {
    SCOPED_TRACE(row.name);
    auto parsed = parse_minisign_public_key(row.key_text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(to_string(parsed.error()), "the update public key is not a minisign public key: " + row.error);
  }
  // A key file as minisign writes it.
  EXPECT_TRUE(parse_minisign_public_key(
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDlGQzg1NTVGODdFNDA3RTcKUldUbkIrU0hYMVhJbjVEVFVoemNJalpxOG"
      "ZJeW4xUVNZVHU4SWZjUTBHa2RUSWZyOXVFemJrK3IK"));

  // 2 letters, 8 bytes of id and 64 of signature make 74 bytes. Together with the 64 bytes of the
  // global signature below, this gives the rows well-formed parts to combine with one broken part.
  const std::string sig_record = testing::base64(std::string("ED") + std::string(72, 's'));
  const std::string global = testing::base64(std::string(64, 'g'));
  const Row signatures[] = {
      {"three lines", testing::base64("untrusted comment: a\n" + sig_record + "\ntrusted comment: b\n"),
       "a signature file has four lines"},
      {"no trusted comment", testing::base64("untrusted comment: a\n" + sig_record + "\ncomment: b\n" + global + "\n"),
       "its third line is not a trusted comment"},
      {"unknown algorithm",
       testing::base64("untrusted comment: a\n" + testing::base64(std::string("EX") + std::string(72, 's')) +
                       "\ntrusted comment: b\n" + global + "\n"),
       "its signature algorithm is neither ED nor Ed"},
      {"short global signature",
       testing::base64("untrusted comment: a\n" + sig_record + "\ntrusted comment: b\n" + testing::base64("g") + "\n"),
       "its last line does not hold the global signature"},
  };
  // The row type is shared with the keys above, so key_text holds a signature file here. Parsing
  // needs no key and no package: it judges the form of the file, and whether the signature holds
  // is decided elsewhere.
  for (const Row& row : signatures) {
    SCOPED_TRACE(row.name);
    auto parsed = parse_minisign_signature(row.key_text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(to_string(parsed.error()), "the update signature is not a minisign signature: " + row.error);
  }
}

}  // namespace
}  // namespace quillmoor::shell
