/*
 * Tests the search for game installations and save folders, from its small parts up to the whole
 * call. The parts are path comparison, the candidate Documents folders, folder and same-file
 * checks, and the parser for Steam's library list. The scenario tests build a temporary folder
 * tree, put variables in a FakeEnvironment, call discover_installs_and_saves and compare the
 * ordered answer with expected lists. The tree and the variables must be complete before that
 * call, because it reads both. With USERPROFILE set the search covers the Windows places; without
 * it, the Steam folders under HOME.
 */
#include "stationeers/install/discovery.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "stationeers/install/path_components.hpp"
#include "stationeers/paths.hpp"
#include "support/install_tree.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace stationeers {
namespace {

namespace fs = std::filesystem;
using testing::FakeEnvironment;
using testing::ProfileTree;
using testing::SaveSpec;
using testing::TempDir;

// The text holds no forward slash, so on a POSIX file system it is one folder name, with the
// colon, spaces and backslashes as plain characters. Tests join it to a temporary folder and make
// that folder the working directory.
constexpr const char* kFixedSteamRoot = "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Stationeers";

// One line per entry, so a mismatch shows which field differs.
std::string describe(const std::vector<GameInstall>& installs) {
  std::string text;
  for (const GameInstall& install : installs) {
    text += std::string(to_string(install.origin)) + " " + install.root.native() + " | " +
            install.streaming_assets.native() + "\n";
  }
  return text;
}

// An absent autosave folder prints as null, and backups print in their stored order with a
// semicolon after each, so a wrong order shows up just as a missing entry does.
std::string describe(const std::vector<SaveFolder>& saves) {
  std::string text;
  for (const SaveFolder& save : saves) {
    text += save.name + " | " + save.folder.native() + " | " + save.primary_save.native() + " | " +
            (save.autosave_dir ? save.autosave_dir->native() : std::string("null")) + " | [";
    for (const fs::path& backup : save.backups) text += backup.native() + ";";
    text += "]\n";
  }
  return text;
}

// Joins the parts as plain strings, so the expected root keeps the caller's exact spelling. A root
// of "/g" gives the assets path "/g/rocketstation_Data/StreamingAssets".
GameInstall expected_install(const std::string& root, InstallOrigin origin) {
  return GameInstall{root, root + "/rocketstation_Data/StreamingAssets", origin};
}

// A save folder as discovery should list it: folder is the saves folder joined
// with the name, the backups given by entry name.
SaveFolder expected_save(const std::string& folder, const std::string& name, bool autosave,
                         const std::vector<std::string>& backups = {}) {
  SaveFolder save;
  save.name = name;
  save.folder = folder;
  // Filled in whether or not the file exists, because discovery lists a save folder without its
  // primary file under this same path.
  save.primary_save = folder + "/" + name + ".save";
  if (autosave) save.autosave_dir = folder + "/autosave";
  // The backups are not sorted here. Callers must pass them in the order discovery returns, which
  // is descending by name bytes.
  for (const std::string& backup : backups) save.backups.push_back(folder + "/" + backup);
  return save;
}

// Permission bits do not stop a privileged user; such runs skip the tests that need them.
bool folder_is_listable(const fs::path& folder) {
  // Opening the iterator is the whole check. This overload reports a refused or missing folder
  // through ec, where the constructor without it would throw.
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  return !ec;
}

// ---------------------------------------------------------------------------
// Path equality and order

struct ComponentCase {
  const char* name;
  const char* a;
  const char* b;
  int order;  // sign of a compared with b
};

class PathComponentOrder : public ::testing::TestWithParam<ComponentCase> {};

// Every row is compared in both directions, so it also checks that swapping the operands flips the
// sign and that equality holds exactly when the order is zero.
TEST_P(PathComponentOrder, ComparesComponentLists) {
  const ComponentCase& row = GetParam();
  // std::strong_ordering is not an integer and compares only with a literal zero, so it is mapped
  // to -1, 0 or 1 to match the table.
  auto sign = [](std::strong_ordering order) { return order < 0 ? -1 : order > 0 ? 1 : 0; };
  EXPECT_EQ(sign(compare_path_components(row.a, row.b)), row.order);
  EXPECT_EQ(sign(compare_path_components(row.b, row.a)), -row.order);
  EXPECT_EQ(path_components_equal(row.a, row.b), row.order == 0);
}

// Order is decided component by component. In "/a/b" against "/a-b" the name "a" is a prefix of
// "a-b", so "/a/b" comes first, although the character '-' (0x2D) is below '/' (0x2F). Name bytes
// must compare as unsigned: 0xC3 is above 'z' (0x7A), while a signed comparison would put it
// below. After a shared drive a root sorts before a name, which is why "C:x" follows "C:\x". Only
// the drive letter ignores case.
const ComponentCase kComponentCases[] = {
    {"BothSlashesSeparate", "C:\\Users\\p/Documents", "C:/Users/p\\Documents", 0},
    {"RepeatedAndTrailingSeparatorsDoNotCount", "/home//p///Documents/", "/home/p/Documents", 0},
    {"InnerDotsDoNotCount", "/home/./p/.", "/home/p", 0},
    {"LeadingDotCounts", "./p", "p", -1},
    {"DotDotIsAPlainName", "/a/../b", "/b", -1},
    {"DriveLetterIgnoresCase", "c:\\Games", "C:\\Games", 0},
    {"NamesAreCaseSensitive", "/home/P", "/home/p", -1},
    {"LeadingPartComesFirst", "/a", "/a/b", -1},
    {"ComponentsNotCharacters", "/a/b", "/a-b", -1},
    {"NamesOrderByUtf8Bytes", "/\xC3\xA9", "/z", 1},
    {"PrefixBeforeRoot", "C:\\x", "/x", -1},
    {"RootBeforeName", "/x", "x", -1},
    {"DriveRelativeAfterDriveRooted", "C:x", "C:\\x", 1},
    {"UncPrefixWithEitherSlash", "\\\\server\\share\\x", "//server/share/x", 0},
    {"UncShareIsCompared", "\\\\server\\a\\x", "\\\\server\\b\\x", -1},
    {"VerbatimDriveIgnoresCase", "\\\\?\\c:\\x", "\\\\?\\C:\\x", 0},
    {"VerbatimDriveIsNotPlainDrive", "\\\\?\\C:\\x", "C:\\x", -1},
};

// The row's name becomes part of the test name. GoogleTest requires these names to be unique
// within the table and to hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Discovery, PathComponentOrder, ::testing::ValuesIn(kComponentCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Documents folders

struct DocumentsCase {
  const char* name;
  const char* profile;
  std::vector<std::pair<std::string, std::string>> env;
  // The expected texts in full, in candidate order. Spelling matters here, including doubled
  // slashes and mixed separators.
  std::vector<std::string> roots;
};

class DocumentsRoots : public ::testing::TestWithParam<DocumentsCase> {};

TEST_P(DocumentsRoots, ListsCandidatesInOrderWithoutDuplicates) {
  const DocumentsCase& row = GetParam();
  FakeEnvironment env;
  for (const auto& [name, value] : row.env) env.set(name, value);
  std::vector<std::string> roots;
  // Taken as native text because fs::path equality works on components: it would call
  // "/home/p//OneDrive" and "/home/p/OneDrive" equal and hide which spelling was kept.
  for (const fs::path& root : documents_roots(row.profile, env.getter())) roots.push_back(root.native());
  EXPECT_EQ(roots, row.roots);
}

// The candidates are the profile's Documents, then the OneDrive and OneDriveCommercial variables,
// then the three OneDrive folders in the profile. Duplicates are found by components and the
// earlier one stays: "/cloud" and "/cloud/" give one entry, so five roots remain instead of six. A
// variable that is set but empty still yields the relative path "Documents", whereas an unset one
// adds nothing. The byte 0xFF cannot occur in UTF-8, so that value is skipped and the next
// variable still counts.
const DocumentsCase kDocumentsCases[] = {
    {"ProfileOnly",
     "/home/p",
     {},
     {"/home/p/Documents", "/home/p/OneDrive/Documents", "/home/p/OneDrive - Personal/Documents",
      "/home/p/OneDrive - Company/Documents"}},
    {"OneDriveVariablesFollowProfileDocuments",
     "/home/p",
     {{"OneDrive", "/cloud/personal"}, {"OneDriveCommercial", "/cloud/work"}},
     {"/home/p/Documents", "/cloud/personal/Documents", "/cloud/work/Documents", "/home/p/OneDrive/Documents",
      "/home/p/OneDrive - Personal/Documents", "/home/p/OneDrive - Company/Documents"}},
    // The variable's text differs but its components equal profile/OneDrive: the
    // first occurrence stays, in its own text.
    {"OneDriveEqualToProfileFolderKeepsFirst",
     "/home/p",
     {{"OneDrive", "/home/p//OneDrive/"}},
     {"/home/p/Documents", "/home/p//OneDrive/Documents", "/home/p/OneDrive - Personal/Documents",
      "/home/p/OneDrive - Company/Documents"}},
    {"BothVariablesSameFolder",
     "/home/p",
     {{"OneDrive", "/cloud"}, {"OneDriveCommercial", "/cloud/"}},
     {"/home/p/Documents", "/cloud/Documents", "/home/p/OneDrive/Documents",
      "/home/p/OneDrive - Personal/Documents", "/home/p/OneDrive - Company/Documents"}},
    {"OtherCaseIsAnotherFolder",
     "/home/p",
     {{"OneDrive", "/home/p/onedrive"}},
     {"/home/p/Documents", "/home/p/onedrive/Documents", "/home/p/OneDrive/Documents",
      "/home/p/OneDrive - Personal/Documents", "/home/p/OneDrive - Company/Documents"}},
    {"InvalidUtf8VariableSkipped",
     "/home/p",
     {{"OneDrive", "/cloud\xff"}, {"OneDriveCommercial", "/work"}},
     {"/home/p/Documents", "/work/Documents", "/home/p/OneDrive/Documents",
      "/home/p/OneDrive - Personal/Documents", "/home/p/OneDrive - Company/Documents"}},
    {"EmptyVariableGivesRelativePath",
     "/home/p",
     {{"OneDrive", ""}},
     {"/home/p/Documents", "Documents", "/home/p/OneDrive/Documents", "/home/p/OneDrive - Personal/Documents",
      "/home/p/OneDrive - Company/Documents"}},
    {"EmptyProfileGivesRelativePaths",
     "",
     {},
     {"Documents", "OneDrive/Documents", "OneDrive - Personal/Documents", "OneDrive - Company/Documents"}},
    {"DriveProfileMatchesOtherSpelling",
     "C:\\Users\\p",
     {{"OneDrive", "c:/Users/p/OneDrive"}},
     {"C:\\Users\\p/Documents", "c:/Users/p/OneDrive/Documents", "C:\\Users\\p/OneDrive - Personal/Documents",
      "C:\\Users\\p/OneDrive - Company/Documents"}},
};

INSTANTIATE_TEST_SUITE_P(Discovery, DocumentsRoots, ::testing::ValuesIn(kDocumentsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// File-system tests

TEST(DiscoveryFolderTest, FollowsLinksAndTreatsFailuresAsAbsent) {
  TempDir tmp;
  const fs::path base = tmp.path();
  testing::make_folder(base / "folder");
  testing::make_file(base / "file");
  testing::make_link(base / "folder", base / "to-folder");
  testing::make_link(base / "file", base / "to-file");
  // The target is never created, so this link exists while the thing it names does not.
  testing::make_link(base / "missing", base / "dangling");
  // The two links point at each other. Resolving either one ends in an error, which must come back
  // as false and not as an exception.
  testing::make_link(base / "loop-b", base / "loop-a");
  testing::make_link(base / "loop-a", base / "loop-b");
  struct Row {
    const char* name;
    const char* relative;
    bool folder;
  };
  // Links are judged by what they lead to. "file/x" differs from "missing": the path runs through
  // a regular file, so the system reports that a component is not a folder, and this too must
  // count as absent.
  const Row rows[] = {
      {"folder", "folder", true},        {"file", "file", false},
      {"link to folder", "to-folder", true}, {"link to file", "to-file", false},
      {"dangling link", "dangling", false},  {"link loop", "loop-a", false},
      {"missing", "missing", false},         {"below a file", "file/x", false},
  };
  for (const Row& row : rows) {
    // Adds the row's name to any failure inside the loop, which would otherwise report just the
    // same source line for all rows.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(is_existing_folder(base / row.relative), row.folder);
  }
}

TEST(DiscoverySameFilePath, ComparesCanonicalFormsOrTheTextsAsGiven) {
  TempDir tmp;
  const fs::path base = tmp.path();
  testing::make_folder(base / "real" / "sub");
  testing::make_folder(base / "other");
  testing::make_link(base / "real", base / "link");
  const std::string b = base.native();
  struct Row {
    const char* name;
    std::string a;
    std::string b;
    bool same;
  };
  // Existing paths are compared after links are resolved: base/link/sub leads to base/real/sub, so
  // it equals base/real//sub/. Paths below "none" do not exist and have no canonical form, so
  // their components decide, and the doubled and trailing slashes still do not count.
  const Row rows[] = {
      {"folder and a link to it", b + "/real", b + "/link", true},
      {"through a link, other spelling", b + "/link/sub", b + "/real//sub/", true},
      {"dot inside", b + "/./real", b + "/real", true},
      {"different folders", b + "/real", b + "/other", false},
      {"missing, same components", b + "/none/x", b + "/none//x/", true},
      {"missing, different names", b + "/none/x", b + "/none/y", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(same_file_path(row.a, row.b), row.same);
  }
}

// ---------------------------------------------------------------------------
// Installations

TEST(DiscoverInstalls, NothingWithoutUserProfileOrSteam) {
  TempDir tmp;
  const fs::path base = tmp.path();
  ProfileTree profile(join_path(base, "profile"));
  testing::make_install(testing::steam_library_root(profile.documents()));
  testing::make_save_folder(profile.documents(), {.name = "W"});
  testing::make_install(join_path(base, kFixedSteamRoot));
  // The fixed Steam folder is a relative name here, so it can be found only while base is the
  // working directory. Being declared after tmp, this object is destroyed before it.
  testing::ScopedWorkingDirectory cwd(base);

  // The same tree reached through OneDrive alone is not looked at either, nor
  // the Windows places under a HOME that holds no Steam.
  FakeEnvironment env;
  env.set("OneDrive", profile.profile().native());
  env.set("HOME", base.native());
  DiscoveryResult none = discover_installs_and_saves(env.getter());
  EXPECT_TRUE(none.installs.empty()) << describe(none.installs);
  EXPECT_TRUE(none.saves.empty()) << describe(none.saves);

  // Setting this one variable makes the tree visible, which shows that the empty answer above came
  // from the missing profile and not from a badly built tree. The two installations are the fixed
  // Steam folder and the library under Documents. OneDrive still names the profile itself, but
  // that gives the same Documents candidate again, so nothing is counted twice.
  env.set("USERPROFILE", profile.profile().native());
  DiscoveryResult found = discover_installs_and_saves(env.getter());
  EXPECT_EQ(found.installs.size(), 2u) << describe(found.installs);
  EXPECT_EQ(found.saves.size(), 1u) << describe(found.saves);
}

// The fixed Steam folder text is a relative name on this platform: a folder of
// that name in the working directory stands for it.
TEST(DiscoverInstalls, FixedSteamFolderKeepsItsExactText) {
  TempDir tmp;
  const fs::path base = tmp.path();
  ProfileTree profile(join_path(base, "profile"));
  testing::make_install(join_path(base, kFixedSteamRoot));
  testing::ScopedWorkingDirectory cwd(base);

  // The environment is a temporary that lives until the end of this full expression, so its getter
  // can be used during the call. The result must not depend on it afterwards.
  DiscoveryResult result = discover_installs_and_saves(profile.environment().getter());
  std::vector<GameInstall> expected = {expected_install(kFixedSteamRoot, InstallOrigin::WindowsSteam)};
  // The text comparison prints a readable difference; the one after it applies the type's own
  // equality to the same lists.
  EXPECT_EQ(describe(result.installs), describe(expected));
  EXPECT_EQ(result.installs, expected);
}

// One scenario of the table. Because build is a plain function pointer, a row can use only lambdas
// without captures, and everything it needs has to come in through the parameters.
struct InstallCase {
  const char* name;
  // Lays out the tree under base (the profile is base/profile) and adds variables.
  void (*build)(const fs::path& base, const ProfileTree& profile, FakeEnvironment& env);
  std::vector<std::pair<std::string, InstallOrigin>> roots;  // relative to base
};

class DiscoverInstallsTable : public ::testing::TestWithParam<InstallCase> {};

TEST_P(DiscoverInstallsTable, KeepsSortsAndThins) {
  const InstallCase& row = GetParam();
  TempDir tmp;
  const fs::path base = tmp.path();
  ProfileTree profile(join_path(base, "profile"));
  FakeEnvironment env = profile.environment();
  // The row may still add variables at this point, so the getter is taken and discovery run only
  // afterwards.
  row.build(base, profile, env);

  std::vector<GameInstall> expected;
  for (const auto& [relative, origin] : row.roots) {
    // Rows give their roots relative to base, since the temporary folder's own path is known only
    // at run time.
    expected.push_back(expected_install(base.native() + "/" + relative, origin));
  }
  DiscoveryResult result = discover_installs_and_saves(env.getter());
  EXPECT_EQ(describe(result.installs), describe(expected));
  EXPECT_EQ(result.installs, expected);
}

constexpr const char* kLibrary = "SteamLibrary/steamapps/common/Stationeers";

// Writes out the same location that testing::steam_library_root builds on disk. If one of them
// changes, the other has to follow, or the table's expectations no longer match the tree.
std::string library_under(const std::string& documents) { return documents + "/" + kLibrary; }

const InstallCase kInstallCases[] = {
    {"LibraryUnderEachDocumentsFolder",
     [](const fs::path&, const ProfileTree& profile, FakeEnvironment&) {
       // The company folder is filled first but expected last, so the order of creation cannot
       // account for the answer.
       testing::make_install(testing::steam_library_root(profile.onedrive_documents("OneDrive - Company")));
       testing::make_install(testing::steam_library_root(profile.documents()));
     },
     {{library_under("profile/Documents"), InstallOrigin::SteamLibrary},
      {library_under("profile/OneDrive - Company/Documents"), InstallOrigin::SteamLibrary}}},
    {"SortedByRootNotByCandidateOrder",
     [](const fs::path& base, const ProfileTree& profile, FakeEnvironment& env) {
       // The variable's folder is a later candidate than profile/Documents, yet "a-cloud" sorts
       // before "profile". The answer therefore shows sorting by root and not the order of the
       // search.
       env.set("OneDrive", join_path(base, "a-cloud").native());
       testing::make_install(testing::steam_library_root(profile.documents()));
       testing::make_install(testing::steam_library_root(join_path(base, "a-cloud/Documents")));
     },
     {{library_under("a-cloud/Documents"), InstallOrigin::SteamLibrary},
      {library_under("profile/Documents"), InstallOrigin::SteamLibrary}}},
    // Only rocketstation_Data/StreamingAssets is tested, links followed; an empty
    // StreamingAssets counts.
    {"NeedsStreamingAssetsFolder",
     [](const fs::path& base, const ProfileTree& profile, FakeEnvironment&) {
       // Four documents folders, each with a different StreamingAssets: missing here, a regular
       // file next, then a link to an empty folder, and last a link to nothing. Only the link to a
       // folder makes an installation.
       testing::make_folder(join_path(testing::steam_library_root(profile.documents()), "rocketstation_Data"));
       testing::make_file(join_path(testing::steam_library_root(profile.onedrive_documents("OneDrive - Personal")),
                                    "rocketstation_Data/StreamingAssets"));
       testing::make_folder(join_path(base, "assets"));
       testing::make_link(join_path(base, "assets"),
                          join_path(testing::steam_library_root(profile.onedrive_documents("OneDrive")),
                                    "rocketstation_Data/StreamingAssets"));
       testing::make_link(join_path(base, "no-assets"),
                          join_path(testing::steam_library_root(profile.onedrive_documents("OneDrive - Company")),
                                    "rocketstation_Data/StreamingAssets"));
     },
     {{library_under("profile/OneDrive/Documents"), InstallOrigin::SteamLibrary}}},
    // OneDrive names profile/OneDrive through a link: two texts, one folder, and
    // neighbours after sorting, so the second is dropped.
    {"SameFolderAsNeighboursKeptOnce",
     [](const fs::path& base, const ProfileTree& profile, FakeEnvironment& env) {
       // The candidates are base/od-link/... and base/profile/OneDrive/..., and 'o' sorts before
       // 'p'. The first after sorting is kept, so the answer carries the link's text and not that
       // of the real folder.
       testing::make_install(testing::steam_library_root(profile.onedrive_documents("OneDrive")));
       testing::make_link(join_path(profile.profile(), "OneDrive"), join_path(base, "od-link"));
       env.set("OneDrive", join_path(base, "od-link").native());
     },
     {{library_under("od-link/Documents"), InstallOrigin::SteamLibrary}}},
    // The same, but profile/Documents sorts between the two texts: all are kept.
    {"SameFolderApartKeptTwice",
     [](const fs::path& base, const ProfileTree& profile, FakeEnvironment& env) {
       testing::make_install(testing::steam_library_root(profile.onedrive_documents("OneDrive")));
       // This installation makes the difference. In sorted order it follows od-link and comes
       // before profile/OneDrive, as 'D' is below 'O'. Duplicates are dropped only between
       // neighbours, so a search for duplicates over the whole list would break this row.
       testing::make_install(testing::steam_library_root(profile.documents()));
       testing::make_link(join_path(profile.profile(), "OneDrive"), join_path(base, "od-link"));
       env.set("OneDrive", join_path(base, "od-link").native());
     },
     {{library_under("od-link/Documents"), InstallOrigin::SteamLibrary},
      {library_under("profile/Documents"), InstallOrigin::SteamLibrary},
      {library_under("profile/OneDrive/Documents"), InstallOrigin::SteamLibrary}}},
    // A library folder linked from a second documents folder is the same root.
    {"LinkedLibraryFolderDropped",
     [](const fs::path&, const ProfileTree& profile, FakeEnvironment&) {
       // The two roots are profile/Documents/... and profile/OneDrive - Personal/Documents/....
       // They are neighbours after sorting and lead to the same folder, so the first text remains.
       testing::make_install(testing::steam_library_root(profile.documents()));
       testing::make_link(join_path(profile.documents(), "SteamLibrary"),
                          join_path(profile.onedrive_documents("OneDrive - Personal"), "SteamLibrary"));
     },
     {{library_under("profile/Documents"), InstallOrigin::SteamLibrary}}},
};

INSTANTIATE_TEST_SUITE_P(Discovery, DiscoverInstallsTable, ::testing::ValuesIn(kInstallCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Save folders

TEST(DiscoverSaves, ListsFolderContentsAsTheGameLaysThemOut) {
  TempDir tmp;
  const fs::path base = tmp.path();
  ProfileTree profile(join_path(base, "profile"));
  const fs::path documents = profile.documents();
  const fs::path saves = testing::saves_root(documents);

  // A backup's name must start with the folder's own name followed by ".save.backup-", with case
  // respected. That leaves out "w.save.backup-3", "W.save.bak" and "X.save.backup-1"; the last
  // entry is left out because its name is not valid UTF-8.
  fs::path w = testing::make_save_folder(
      documents, {.name = "W",
                  .autosave = true,
                  .files = {"W.save.backup-1", "W.save.backup-2", "W.save.backup-10", "w.save.backup-3",
                            "W.save.bak", "X.save.backup-1", "W.save.backup-\xff"}});
  testing::make_folder(join_path(w, "W.save.backup-dir"));  // the kind does not matter
  testing::make_save_folder(documents, {.name = "NoPrimary", .primary_save = std::nullopt});
  // Two folders test the autosave entry. A regular file of that name leaves autosave_dir empty,
  // while a link to a folder fills it with the link's own path.
  fs::path autosave_file = testing::make_save_folder(documents, {.name = "AutosaveFile"});
  testing::make_file(join_path(autosave_file, "autosave"));
  fs::path autosave_link = testing::make_save_folder(documents, {.name = "AutosaveLink"});
  testing::make_folder(join_path(base, "elsewhere/auto"));
  testing::make_link(join_path(base, "elsewhere/auto"), join_path(autosave_link, "autosave"));
  // Plain files directly in the saves folder are not save folders, even when they end in ".save".
  testing::make_file(join_path(saves, "notes.txt"));
  testing::make_file(join_path(saves, "Loose.save"));
  // The save takes its name from the link, "Linked", and not from its target "Real". The backup
  // prefix follows the link's name too, so "Linked.save.backup-1" is accepted.
  testing::make_folder(join_path(base, "elsewhere/Real"));
  testing::make_file(join_path(base, "elsewhere/Real/Linked.save.backup-1"));
  testing::make_link(join_path(base, "elsewhere/Real"), join_path(saves, "Linked"));
  // Entries that lead nowhere or in a circle must be passed over without ending the listing of the
  // others.
  testing::make_link(join_path(base, "elsewhere/missing"), join_path(saves, "Dangling"));
  testing::make_link(join_path(saves, "LoopB"), join_path(saves, "LoopA"));
  testing::make_link(join_path(saves, "LoopA"), join_path(saves, "LoopB"));

  const std::string s = saves.native();
  // Saves are in name order. Backups are in descending byte order, not by number: 'd' is above
  // '2', "2" is above "10", and "10" comes before "1" because "1" is its prefix.
  std::vector<SaveFolder> expected = {
      expected_save(s + "/AutosaveFile", "AutosaveFile", false),
      expected_save(s + "/AutosaveLink", "AutosaveLink", true),
      expected_save(s + "/Linked", "Linked", false, {"Linked.save.backup-1"}),
      expected_save(s + "/NoPrimary", "NoPrimary", false),
      expected_save(s + "/W", "W", true,
                    {"W.save.backup-dir", "W.save.backup-2", "W.save.backup-10", "W.save.backup-1"}),
  };
  DiscoveryResult result = discover_installs_and_saves(profile.environment().getter());
  EXPECT_EQ(describe(result.saves), describe(expected));
  EXPECT_EQ(result.saves, expected);
  // Index 3 is NoPrimary in the sorted list. Its primary path is reported although no such file
  // exists, so a user of the result has to check before opening it.
  EXPECT_FALSE(fs::exists(result.saves[3].primary_save));
}

struct SavesCase {
  const char* name;
  void (*build)(const fs::path& base, const ProfileTree& profile, FakeEnvironment& env);
  // Folder (relative to base) and name of each listed save, in answer order.
  std::vector<std::pair<std::string, std::string>> saves;
};

class DiscoverSavesTable : public ::testing::TestWithParam<SavesCase> {};

TEST_P(DiscoverSavesTable, FindsEachFolderOnceInNameOrder) {
  const SavesCase& row = GetParam();
  TempDir tmp;
  const fs::path base = tmp.path();
  ProfileTree profile(join_path(base, "profile"));
  FakeEnvironment env = profile.environment();
  row.build(base, profile, env);

  std::vector<SaveFolder> expected;
  for (const auto& [folder, name] : row.saves) {
    // The rows create saves with neither autosave nor backups; only folder, name and order are
    // under test.
    expected.push_back(expected_save(base.native() + "/" + folder, name, false));
  }
  DiscoveryResult result = discover_installs_and_saves(env.getter());
  EXPECT_EQ(describe(result.saves), describe(expected));
  EXPECT_EQ(result.saves, expected);
}

constexpr const char* kSaves = "My Games/Stationeers/saves";

// Has to spell the same location that testing::saves_root builds for the tree, followed by the
// save's name.
std::string saves_under(const std::string& documents, const std::string& name) {
  return documents + "/" + kSaves + "/" + name;
}

const SavesCase kSavesCases[] = {
    // By name bytes across all documents folders; equal names keep finding order.
    {"SortedByNameAcrossDocumentsFolders",
     [](const fs::path& base, const ProfileTree& profile, FakeEnvironment& env) {
       // Bytes decide, so 'A' (0x41) and 'B' (0x42) come before 'a' (0x61). Of the two saves
       // called "A", the one below the OneDrive variable comes first, since variables are searched
       // before the profile's own OneDrive folders.
       testing::make_save_folder(profile.documents(), {.name = "B"});
       testing::make_save_folder(profile.documents(), {.name = "a"});
       testing::make_save_folder(profile.onedrive_documents("OneDrive - Company"), {.name = "A"});
       testing::make_save_folder(join_path(base, "cloud/Documents"), {.name = "A"});
       env.set("OneDrive", join_path(base, "cloud").native());
     },
     {{saves_under("cloud/Documents", "A"), "A"},
      {saves_under("profile/OneDrive - Company/Documents", "A"), "A"},
      {saves_under("profile/Documents", "B"), "B"},
      {saves_under("profile/Documents", "a"), "a"}}},
    // OneDrive names the profile through a link: one folder, two documents texts.
    {"SameFolderThroughTwoDocumentsTextsOnce",
     [](const fs::path& base, const ProfileTree& profile, FakeEnvironment& env) {
       // The texts profile/Documents and profile-link/Documents differ in their components, so
       // both are searched. The save is recognised as the same folder the second time, and the
       // path from the first find stays.
       testing::make_save_folder(profile.documents(), {.name = "S"});
       testing::make_link(profile.profile(), join_path(base, "profile-link"));
       env.set("OneDrive", join_path(base, "profile-link").native());
     },
     {{saves_under("profile/Documents", "S"), "S"}}},
    // Listed under the link's text, not the link's target.
    {"LinkedSavesFolder",
     [](const fs::path& base, const ProfileTree& profile, FakeEnvironment&) {
       testing::make_folder(join_path(base, "real-saves/R"));
       testing::make_link(join_path(base, "real-saves"), testing::saves_root(profile.documents()));
     },
     {{saves_under("profile/Documents", "R"), "R"}}},
    // A saves folder that is a file or a link loop is passed over.
    {"UnlistableSavesFoldersSkipped",
     [](const fs::path&, const ProfileTree& profile, FakeEnvironment&) {
       // Two documents folders fail in different ways: one saves folder is a regular file and the
       // other a link to itself. The save in the third shows that a failed listing does not end
       // the search.
       testing::make_file(testing::saves_root(profile.documents()));
       fs::path loop = testing::saves_root(profile.onedrive_documents("OneDrive"));
       testing::make_link(loop, loop);
       testing::make_save_folder(profile.onedrive_documents("OneDrive - Personal"), {.name = "P"});
     },
     {{saves_under("profile/OneDrive - Personal/Documents", "P"), "P"}}},
    // A folder whose name is not valid UTF-8 is left out, and so is a later link
    // to it under a valid name: the folder was already seen.
    {"InvalidNameLeftOutButRemembered",
     [](const fs::path& base, const ProfileTree& profile, FakeEnvironment& env) {
       // The order matters: profile/Documents is searched before the OneDrive variable, so the
       // badly named folder has already been seen when "Good" leads to it again. "V" shows that
       // the second saves folder really was listed.
       fs::path bad = testing::make_save_folder(profile.documents(), {.name = "Bad\xff"});
       testing::make_save_folder(join_path(base, "cloud/Documents"), {.name = "V"});
       testing::make_link(bad, join_path(testing::saves_root(join_path(base, "cloud/Documents")), "Good"));
       env.set("OneDrive", join_path(base, "cloud").native());
     },
     {{saves_under("cloud/Documents", "V"), "V"}}},
};

INSTANTIATE_TEST_SUITE_P(Discovery, DiscoverSavesTable, ::testing::ValuesIn(kSavesCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Folders that exist but cannot be read: the saves folder is passed over, a save
// folder is still listed without backups, and a StreamingAssets below an
// unsearchable folder fails the installation test.
TEST(DiscoverSaves, UnreadableFoldersAreSkipped) {
  TempDir tmp;
  const fs::path base = tmp.path();
  ProfileTree profile(join_path(base, "profile"));
  testing::make_save_folder(profile.documents(), {.name = "Hidden"});
  // This folder has both an autosave folder and a backup on disk. Once it is locked neither can be
  // seen, so both are missing from the expected entry.
  fs::path locked = testing::make_save_folder(profile.onedrive_documents("OneDrive"),
                                              {.name = "Locked", .autosave = true, .files = {"Locked.save.backup-1"}});
  testing::make_save_folder(profile.onedrive_documents("OneDrive"), {.name = "Open"});
  fs::path locked_install = testing::steam_library_root(profile.documents());
  testing::make_install(locked_install);
  testing::make_install(testing::steam_library_root(profile.onedrive_documents("OneDrive")));

  fs::path locked_saves = testing::saves_root(profile.documents());
  fs::path locked_data = join_path(locked_install, "rocketstation_Data");
  // None of these lies inside another, so each can be locked and unlocked in any order. Locking
  // comes after the whole tree is built, because nothing more could be created inside them.
  const std::vector<fs::path> locked_folders = {locked_saves, locked, locked_data};
  for (const fs::path& folder : locked_folders) fs::permissions(folder, fs::perms::none);
  // Root ignores the permission bits, so discovery runs as an unprivileged user;
  // that user must be able to reach the profile.
  fs::permissions(base, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  const FakeEnvironment env = profile.environment();
  // The function hands back text, and the comparison with the expected lists takes place outside
  // it, after the permissions are restored.
  const std::string found = testing::run_unprivileged([&] {
    // If the permission bits have no effect, this message is returned in place of the lists. It
    // cannot equal the expected text, so the final comparison prints it as the reason.
    if (folder_is_listable(locked_saves)) return std::string("permissions do not bind this user");
    DiscoveryResult result = discover_installs_and_saves(env.getter());
    return describe(result.saves) + "--\n" + describe(result.installs);
  });
  // Access is given back before anything is compared, since the contents of a locked folder could
  // not be listed or removed by an ordinary user.
  for (const fs::path& folder : locked_folders) fs::permissions(folder, fs::perms::owner_all);

  const std::string od = testing::saves_root(profile.onedrive_documents("OneDrive")).native();
  // Locked is still listed because its name comes from the parent folder, which stays readable.
  // Hidden is absent because its own parent is one of the locked folders.
  std::vector<SaveFolder> expected = {expected_save(od + "/Locked", "Locked", false),
                                      expected_save(od + "/Open", "Open", false)};
  std::vector<GameInstall> installs = {expected_install(
      testing::steam_library_root(profile.onedrive_documents("OneDrive")).native(), InstallOrigin::SteamLibrary)};
  EXPECT_EQ(found, describe(expected) + "--\n" + describe(installs));
}

// ---------------------------------------------------------------------------
// Steam libraries and Proton, when USERPROFILE is not set

struct VdfCase {
  const char* name;
  // Kept as a std::string so that the text can hold a NUL byte. The row that has one uses the s
  // suffix; converted from a plain literal, the text would end at that byte.
  std::string text;
  std::vector<std::string> paths;
};

class LibraryFolderPaths : public ::testing::TestWithParam<VdfCase> {};

TEST_P(LibraryFolderPaths, ReadsQuotedPathValues) {
  EXPECT_EQ(library_folder_paths(GetParam().text), GetParam().paths);
}

using std::string_literals::operator""s;

const VdfCase kVdfCases[] = {
    {"SteamClientLayout",
     "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"/home/p/.local/share/Steam\"\n"
     "\t\t\"label\"\t\t\"\"\n\t\t\"totalsize\"\t\t\"0\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"228980\"\t\t\"305\"\n\t\t}\n\t}\n"
     "\t\"1\"\n\t{\n\t\t\"path\"\t\t\"/mnt/games/SteamLibrary\"\n\t\t\"label\"\t\t\"games\"\n\t}\n}\n",
     {"/home/p/.local/share/Steam", "/mnt/games/SteamLibrary"}},
    {"EscapesInQuotedStrings",
     R"("libraryfolders" { "0" { "path" "D:\\Games\\Steam \"old\"" } "1" { "path" "/a\qb" } })",
     {R"(D:\Games\Steam "old")", R"(/a\qb)"}},
    {"CommentsAndAnyRootName",
     "// kept by hand\n\"LibraryFolders\" { \"0\" { \"path\" \"/x\" // main disk\n } }",
     {"/x"}},
    {"EmptyNulAndNonUtf8ValuesLeftOut",
     "\"l\" { \"0\" { \"path\" \"\" } \"1\" { \"path\" \"/a\0b\" } \"2\" { \"path\" \"/\xff\" } "
     "\"3\" { \"path\" \"/ok\" } }"s,
     {"/ok"}},
    {"BlockNamedPathIsNoValue", R"("l" { "path" { "path" "/inner" } })", {"/inner"}},
    {"EmptyFile", "", {}},
    {"UnterminatedString", R"("l" { "0" { "path" "/x)", {}},
    {"EscapedClosingQuote", R"("l" { "0" { "path" "/x\" } })", {}},
    {"MissingClosingBrace", R"("l" { "0" { "path" "/x" })", {}},
    {"ExtraClosingBrace", R"("l" { "path" "/x" } })", {}},
    {"KeyWithoutValue", R"("l" { "path" })", {}},
    {"UnquotedText", R"(libraryfolders { "path" "/x" })", {}},
};

INSTANTIATE_TEST_SUITE_P(Discovery, LibraryFolderPaths, ::testing::ValuesIn(kVdfCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SteamLibraryFolders, RootsUnderHomeEachFollowedByItsListedLibraries) {
  TempDir tmp;
  const std::string home = join_path(tmp.path(), "home").native();
  const std::string local = home + "/.local/share/Steam";
  const std::string link = home + "/.steam/steam";
  const std::string flatpak = home + "/.var/app/com.valvesoftware.Steam/.local/share/Steam";
  const std::string odd = tmp.path().native() + "/odd\\name";  // a backslash inside a Linux name

  FakeEnvironment env;
  // Without HOME there is no place to start from, and an empty HOME is treated in the same way.
  // This differs from an empty OneDrive, which still gives a relative candidate.
  EXPECT_TRUE(steam_library_folders(env.getter()).empty());
  env.set("HOME", "");
  EXPECT_TRUE(steam_library_folders(env.getter()).empty());

  // No library file anywhere: the three roots alone.
  env.set("HOME", home);
  // None of these folders has been created yet, so the function returns its roots without checking
  // that they exist.
  std::vector<fs::path> roots = {local, link, flatpak};
  EXPECT_EQ(steam_library_folders(env.getter()), roots);

  // The client lists its own root too; a library listed twice counts once; a
  // malformed file adds nothing.
  testing::write_library_folders(local, {local, "/mnt/games", odd});
  // The text stops inside a quoted string, so the file is malformed and its "/mnt/x" must not
  // appear.
  testing::make_file(join_path(link, "steamapps/libraryfolders.vdf"), "\"libraryfolders\" { \"0\" { \"path\" \"/mnt/x");
  testing::write_library_folders(flatpak, {flatpak, "/mnt/games", "/mnt/flat"});
  // The first root's file repeats the root itself, then adds "/mnt/games" and the name with a
  // backslash, which must survive being written and read back. The second root adds nothing. The
  // third repeats itself and "/mnt/games", so only "/mnt/flat" is new.
  std::vector<fs::path> libraries = {local, "/mnt/games", odd, link, flatpak, "/mnt/flat"};
  EXPECT_EQ(steam_library_folders(env.getter()), libraries);
}

// A Proton player's machine: Steam under HOME (with ~/.steam/steam a link to it)
// and a second library listed in its libraryfolders.vdf, each with the game and
// the game's Wine prefix.
struct ProtonMachine {
  fs::path base;
  fs::path home;
  fs::path steam;    // ~/.local/share/Steam
  fs::path library;  // a library on another disk

  // Members are initialised in the order of their declaration, and steam is built from home.
  // Moving home below steam in the struct would therefore read it before it exists.
  explicit ProtonMachine(const fs::path& at)
      : base(at), home(join_path(at, "home")), steam(join_path(home, ".local/share/Steam")),
        library(join_path(at, "games/SteamLibrary")) {
    testing::make_install(testing::proton_install_root(steam));
    testing::make_install(testing::proton_install_root(library));
    // Makes two of the Steam roots under HOME lead to one folder, so each installation and save
    // there is met twice and has to be reported once.
    testing::make_link(steam, join_path(home, ".steam/steam"));
    testing::write_library_folders(steam, {steam.native(), library.native()});
  }
  fs::path user(const fs::path& in) const { return testing::proton_user_folder(in); }
  // Sets HOME and leaves USERPROFILE out, which is what sends discovery to the Steam folders under
  // HOME.
  FakeEnvironment environment() const {
    FakeEnvironment env;
    env.set("HOME", home.native());
    return env;
  }
};

TEST(DiscoverProton, LibrariesServeAsInstallationsAndUserFoldersAsProfiles) {
  TempDir tmp;
  ProtonMachine machine(tmp.path());
  const fs::path user = machine.user(machine.steam);
  testing::make_save_folder(join_path(user, "Documents"), {.name = "Mars", .autosave = true});
  // A OneDrive folder inside the prefix's user folder is searched like one in a Windows profile;
  // only the variables of the same name are ignored.
  testing::make_save_folder(join_path(user, "OneDrive/Documents"), {.name = "Cloud"});
  testing::make_save_folder(join_path(machine.user(machine.library), "Documents"), {.name = "Europa"});
  // The OneDrive variables describe a Windows session, not a folder in the prefix.
  testing::make_save_folder(join_path(machine.base, "cloud/Documents"), {.name = "Stray"});
  FakeEnvironment env = machine.environment();
  env.set("OneDrive", join_path(machine.base, "cloud").native());

  DiscoveryResult result = discover_installs_and_saves(env.getter());

  // Sorted by root; the copy seen through ~/.steam/steam is the same folder as its
  // neighbour and is dropped.
  std::vector<GameInstall> installs = {
      expected_install(testing::proton_install_root(machine.library).native(), InstallOrigin::NativeSteam),
      expected_install(testing::proton_install_root(machine.steam).native(), InstallOrigin::NativeSteam)};
  // Below base, "games" sorts before "home", and within home ".local" comes directly before
  // ".steam". The duplicates are thus neighbours and the ".local" text stays.
  EXPECT_EQ(describe(result.installs), describe(installs));
  // Each save once, under the path where it was first found.
  const std::string saves = testing::saves_root(join_path(user, "Documents")).native();
  // Ordered by name over both prefixes. Mars is also reachable through ~/.steam/steam, but
  // ~/.local/share/Steam is searched first and gives the path. Stray must not appear, as only the
  // OneDrive variable leads to it.
  std::vector<SaveFolder> expected = {
      expected_save(testing::saves_root(join_path(user, "OneDrive/Documents")).native() + "/Cloud", "Cloud", false),
      expected_save(testing::saves_root(join_path(machine.user(machine.library), "Documents")).native() + "/Europa",
                    "Europa", false),
      expected_save(saves + "/Mars", "Mars", true),
  };
  EXPECT_EQ(describe(result.saves), describe(expected));
  EXPECT_EQ(result.saves, expected);
}

// With USERPROFILE set, discovery is the Windows one and Steam under HOME is not read.
TEST(DiscoverProton, UserProfileTakesPrecedence) {
  TempDir tmp;
  ProtonMachine machine(tmp.path());
  testing::make_save_folder(join_path(machine.user(machine.steam), "Documents"), {.name = "Mars"});
  // This profile gets neither a game nor a save, so whatever turned up from the Proton machine
  // would show that HOME had been read.
  ProfileTree profile(join_path(machine.base, "profile"));
  FakeEnvironment env = machine.environment();
  env.set("USERPROFILE", profile.profile().native());

  DiscoveryResult result = discover_installs_and_saves(env.getter());
  EXPECT_TRUE(result.installs.empty()) << describe(result.installs);
  EXPECT_TRUE(result.saves.empty()) << describe(result.saves);
}

TEST(DiscoveryEnvironment, ProcessEnvironmentReadsVariables) {
  const char* path = std::getenv("PATH");
  // Ends the test at once when PATH is unset, because building a std::string from a null pointer
  // below would be undefined behaviour.
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(process_environment()("PATH"), std::optional<std::string>(path));
  // An unset variable must give nullopt and not an empty string, since the list of Documents
  // folders treats the two differently.
  EXPECT_EQ(process_environment()("QUILLMOOR_SURELY_UNSET_VARIABLE"), std::nullopt);
}

// These texts also appear in the output of describe. Renaming an enumerator's text therefore
// changes failure messages as well as this test.
TEST(DiscoveryEnvironment, OriginNames) {
  EXPECT_EQ(to_string(InstallOrigin::CrossOverBottle), "CrossOverBottle");
  EXPECT_EQ(to_string(InstallOrigin::NativeSteam), "NativeSteam");
  EXPECT_EQ(to_string(InstallOrigin::SteamLibrary), "SteamLibrary");
  EXPECT_EQ(to_string(InstallOrigin::WindowsSteam), "WindowsSteam");
}

}  // namespace
}  // namespace stationeers
