#pragma once

// What the tests of the two readers of world.xml (the summary and the detail)
// share: a parse whose failure fails the test, and the inputs both readers must
// treat alike, each checked once here.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "stationeers/archive/save_archive.hpp"
#include "stationeers/result.hpp"
#include "stationeers/world/world_summary.hpp"  // WorldXmlError, LoadWorldError
#include "support/save_zip.hpp"
#include "support/world_xml.hpp"

namespace stationeers::testing {

// The answer of a parse that must succeed; a failure is reported and gives an
// empty answer, so the test goes on to show what else differs.
template <class Answer>
Answer parsed_or_failure(Result<Answer, WorldXmlError> result) {
  if (!result) {
    ADD_FAILURE() << "parse failed: " << to_string(result.error());
    return {};
  }
  return std::move(result).value();
}

// Equal, or both NaN.
inline bool same_double(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// The text fields every thing record of both readers has, as one line:
// reference id|prefab|custom name|parent reference id|parent slot id.
template <class Record>
std::string text_fields(const Record& record) {
  return record.reference_id + "|" + record.prefab + "|" + record.custom_name + "|" + record.parent_reference_id + "|" +
         record.parent_slot_id;
}

// The things counted by type, in the readers' order: "Type count, ...".
inline std::string type_counts(const std::vector<ThingTypeCount>& counts) {
  std::string out;
  for (const ThingTypeCount& count : counts) {
    if (!out.empty()) out += ", ";
    out += count.type + " " + std::to_string(count.count);
  }
  return out;
}

// A save at `path` holding `world_xml` and an empty world_meta.xml.
inline std::filesystem::path write_world_save(const std::filesystem::path& path, const std::string& world_xml) {
  return write_save_zip(path, {{"world_meta.xml", "<WorldMetaData/>"}, {"world.xml", world_xml}});
}

// A thing's CustomName children and the text the readers keep of them.
struct CustomNameCase {
  const char* name;
  std::string children;
  const char* custom_name;
};

inline std::vector<CustomNameCase> custom_name_cases() {
  return {
      {"plain", element("CustomName", "Main bank"), "Main bank"},
      {"entities unescaped", element("CustomName", "A &amp; B &lt;1&gt; &#x263A;"), "A & B <1> \xE2\x98\xBA"},
      {"reader trims only XML white space", element("CustomName", " \t&#32;x\xC2\xA0 \n"), " x\xC2\xA0"},
      {"unknown entity reads as empty", element("CustomName", "a&nbsp;b"), ""},
      {"invalid UTF-8 reads as empty", element("CustomName", "a\xFF"), ""},
      {"later text replaces earlier", element("CustomName", "one") + element("CustomName", "two"), "two"},
      {"self-closing empties earlier text", element("CustomName", "one") + "<CustomName/>", ""},
      {"white space only leaves earlier text", element("CustomName", "one") + "<CustomName>  </CustomName>", "one"},
      {"text split by a comment keeps the last run", "<CustomName>ab<!-- c -->cd</CustomName>", "cd"},
  };
}

// Documents both readers reject, and the kind of error they give.
struct RejectedCase {
  const char* name;
  std::string xml;
  WorldXmlError::Kind kind;
};

inline std::vector<RejectedCase> rejected_world_cases() {
  const std::string human = thing("HumanSaveData", position("1", "2", "3"));
  return {
      {"MismatchedEndTag", world("<a></b>"), WorldXmlError::Kind::Xml},
      {"MismatchedEndTagAfterAThing", world(all_things(thing("A", "")) + "<a></b>"), WorldXmlError::Kind::Xml},
      {"EndTagWithNothingOpen", "</WorldData>", WorldXmlError::Kind::Xml},
      {"UnclosedQuote", world("<a b=\"1></a>"), WorldXmlError::Kind::Xml},
      {"ErrorAfterGoodThings", world(all_things(human) + "<Broken></Wrong>"), WorldXmlError::Kind::Xml},
      {"ThingTypeWithoutQuotes", world(all_things("<ThingSaveData xsi:type=Foo></ThingSaveData>")),
       WorldXmlError::Kind::Attribute},
      {"ThingTypeTwice", world(all_things("<ThingSaveData xsi:type=\"A\" xsi:type=\"B\"></ThingSaveData>")),
       WorldXmlError::Kind::Attribute},
      {"ThingAttributeTwice", world(all_things("<ThingSaveData a=\"1\" a=\"2\"></ThingSaveData>")),
       WorldXmlError::Kind::Attribute},
      {"ThingAttributeWithoutValue", world(all_things("<ThingSaveData xsi:type=\"A\" broken></ThingSaveData>")),
       WorldXmlError::Kind::Attribute},
  };
}

// The shared rows followed by a reader's own.
inline std::vector<RejectedCase> rejected_world_cases_and(std::vector<RejectedCase> own) {
  std::vector<RejectedCase> rows = rejected_world_cases();
  rows.insert(rows.end(), own.begin(), own.end());
  return rows;
}

// A parse rejected as `row` says, with a message and its display text.
template <class Answer>
void expect_rejected(const Result<Answer, WorldXmlError>& result, const RejectedCase& row) {
  ASSERT_FALSE(result.has_value());
  const WorldXmlError& error = result.error();
  EXPECT_EQ(error.kind, row.kind);
  EXPECT_FALSE(error.message.empty());
  const std::string prefix =
      row.kind == WorldXmlError::Kind::Xml ? "malformed world.xml: " : "malformed world.xml attribute: ";
  EXPECT_EQ(to_string(error), prefix + error.message);
}

// A save from which neither reader can load a world.
struct UnreadableSave {
  const char* name;
  std::filesystem::path save;
  bool from_archive;                                        // else world.xml's parse fails
  WorldXmlError::Kind xml_kind = WorldXmlError::Kind::Xml;  // for the parse
};

// Writes into `folder` a save without world.xml and one with a malformed
// world.xml, beside a save that is not there.
inline std::vector<UnreadableSave> write_unreadable_saves(const std::filesystem::path& folder) {
  return {
      {"missing file", folder / "Missing.save", true},
      {"no world.xml", write_save_zip(folder / "NoWorld.save", {{"world_meta.xml", "<a/>"}}), true},
      {"malformed xml", write_save_zip(folder / "Bad.save", {{"world.xml", "<a></b>"}}), false},
  };
}

// The load failed as `row` says, carrying the inner error and its text: the
// archive reader's own error unchanged, or the parse's.
inline void expect_load_failure(const LoadWorldError& error, const UnreadableSave& row) {
  ASSERT_EQ(std::holds_alternative<SaveArchiveError>(error), row.from_archive);
  if (row.from_archive) {
    auto direct = read_archive_entry(row.save, "world.xml");
    ASSERT_FALSE(direct.has_value());
    EXPECT_EQ(std::get<SaveArchiveError>(error).kind(), direct.error().kind());
    EXPECT_EQ(to_string(error), to_string(direct.error()));
  } else {
    EXPECT_EQ(std::get<WorldXmlError>(error).kind, row.xml_kind);
    EXPECT_EQ(to_string(error), to_string(std::get<WorldXmlError>(error)));
    const char* prefix =
        row.xml_kind == WorldXmlError::Kind::Xml ? "malformed world.xml: " : "malformed world.xml attribute: ";
    EXPECT_TRUE(to_string(error).starts_with(prefix)) << to_string(error);
  }
}

}  // namespace stationeers::testing
