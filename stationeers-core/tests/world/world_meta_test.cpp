/*
 * Checks how a WorldMeta record is read, first from XML text with parse_world_meta and then from a
 * save archive with read_world_meta. One full sample document and its matching record serve both
 * halves, while the finer reading rules sit in a table whose rows name just the fields a small
 * document should change. Failures are compared by kind and by text. The inner part of an XML or
 * attribute message is obtained by running the tokenizer or the attribute iterator over the same
 * input, so its wording is not fixed here. The archive tests build a save in a temporary folder,
 * some of them patched after zipping, and read it back.
 */
#include "stationeers/world/world_meta.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "stationeers/paths.hpp"
#include "stationeers/xml/tokenizer.hpp"
#include "support/save_zip.hpp"
#include "support/temp_dir.hpp"

namespace stationeers {

// GoogleTest finds this by argument-dependent lookup when a comparison of two records fails, so it
// has to stay in the namespace of WorldMeta. Inside the anonymous namespace below it would not be
// found.
void PrintTo(const WorldMeta& m, std::ostream* os) {
  *os << "{id=" << m.id << " game=" << m.game << " game_version=" << m.game_version
      << " date_time_ticks=" << m.date_time_ticks << " days_past=" << m.days_past << " world_name=" << m.world_name
      << " world_file_name=" << m.world_file_name << " workshop_file_handle=" << m.workshop_file_handle
      << " rooms=" << m.number_of_rooms << " pipes=" << m.number_of_pipe_networks
      << " cables=" << m.number_of_cable_networks << " things=" << m.number_of_things
      << " atmospheres=" << m.number_of_atmospheres << "}";
}

namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::ZipMethod;

// Must agree value for value with sample_meta(). The DateTime is too large for a double to hold
// exactly (doubles near it are 128 apart), so a reader that went through floating point would fail
// the comparison.
const std::string sample_xml = R"(<?xml version="1.0" encoding="utf-8"?>
<WorldMetaData xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:xsd="http://www.w3.org/2001/XMLSchema" Id="7f3a9c1e-Mars">
  <Game>Stationeers</Game>
  <GameVersion>0.2.5499.24517</GameVersion>
  <DateTime>638412345678901234</DateTime>
  <DaysPast>42</DaysPast>
  <WorldName>Mars</WorldName>
  <WorldFileName>Mars Base</WorldFileName>
  <WorkShopFileHandle>0</WorkShopFileHandle>
  <NumberOfRooms>12</NumberOfRooms>
  <NumberOfPipeNetworks>34</NumberOfPipeNetworks>
  <NumberOfCableNetworks>5</NumberOfCableNetworks>
  <NumberOfThings>6789</NumberOfThings>
  <NumberOfAtmospheres>-1</NumberOfAtmospheres>
</WorldMetaData>
)";

// The record expected from sample_xml. The parsing tests and the archive tests both compare
// against it, so a change to either one needs the same change in the other.
WorldMeta sample_meta() {
  WorldMeta m;
  m.id = "7f3a9c1e-Mars";
  m.game = "Stationeers";
  m.game_version = "0.2.5499.24517";
  m.date_time_ticks = 638412345678901234;
  m.days_past = 42;
  m.world_name = "Mars";
  m.world_file_name = "Mars Base";
  // The handle is kept as text, unlike the counts below, so it is compared as "0" and not as a
  // number.
  m.workshop_file_handle = "0";
  m.number_of_rooms = 12;
  m.number_of_pipe_networks = 34;
  m.number_of_cable_networks = 5;
  m.number_of_things = 6789;
  m.number_of_atmospheres = -1;
  return m;
}

TEST(ParseWorldMeta, ReadsEveryFieldOfAFullFile) {
  auto result = parse_world_meta(sample_xml);
  ASSERT_TRUE(result.has_value()) << to_string(result.error());
  EXPECT_EQ(*result, sample_meta());
}

TEST(ParseWorldMeta, ByteOrderMarkIsSkipped) {
  // The three bytes are the UTF-8 byte order mark. The sample starts with an XML declaration,
  // which XML allows only at the very start, so the mark has to be gone before the document is
  // judged.
  auto result = parse_world_meta("\xEF\xBB\xBF" + sample_xml);
  ASSERT_TRUE(result.has_value()) << to_string(result.error());
  EXPECT_EQ(*result, sample_meta());
}

// ---------------------------------------------------------------------------
// The matching rules, each shown on a small document.

struct MetaCase {
  // Becomes the last part of the test's name, so it has to be unique in the table and made of
  // letters, digits or underscores.
  const char* name;
  std::string xml;
  std::function<void(WorldMeta&)> expect;  // applied to a record of defaults
  // Without this GoogleTest would print the parameter as raw bytes in its listings and failures.
  friend void PrintTo(const MetaCase& c, std::ostream* os) { *os << c.name; }
};

// An empty lambda means the document must leave the whole record at its defaults. Number text is
// trimmed before entities are unescaped: " \r\n\t42  " gives 42, but "&#32;42" still begins with a
// space when it is parsed and gives the default. The last text wins even when it is bad, so 5
// followed by "five" ends at the default, while white space alone or a self-closing element leaves
// the earlier value. An invalid byte is replaced by U+FFFD in an Id but empties an element's text.
const std::vector<MetaCase> meta_cases = {
    // Numbers.
    {"DaysPastWithFraction", "<W><DaysPast>12.5</DaysPast></W>", [](WorldMeta&) {}},
    {"DaysPastWithExponent", "<W><DaysPast>1e3</DaysPast></W>", [](WorldMeta&) {}},
    {"DaysPastWithInnerSpace", "<W><DaysPast>1 2</DaysPast></W>", [](WorldMeta&) {}},
    {"DaysPastTrimmedByTheReader", "<W><DaysPast> \r\n\t42  </DaysPast></W>", [](WorldMeta& m) { m.days_past = 42; }},
    {"DaysPastWithEscapedSpaceIsNotTrimmedAgain", "<W><DaysPast>&#32;42</DaysPast></W>", [](WorldMeta&) {}},
    {"DaysPastSignAndLeadingZeros", "<W><DaysPast>+007</DaysPast></W>", [](WorldMeta& m) { m.days_past = 7; }},
    {"DaysPastBeyond32Bits", "<W><DaysPast>2147483648</DaysPast></W>", [](WorldMeta&) {}},
    {"DaysPastLowest", "<W><DaysPast>-2147483648</DaysPast></W>",
     [](WorldMeta& m) { m.days_past = std::numeric_limits<std::int32_t>::min(); }},
    {"DateTimeEighteenDigitsExact", "<W><DateTime>999999999999999999</DateTime></W>",
     [](WorldMeta& m) { m.date_time_ticks = 999999999999999999; }},
    {"DateTimeHighest", "<W><DateTime>9223372036854775807</DateTime></W>",
     [](WorldMeta& m) { m.date_time_ticks = std::numeric_limits<std::int64_t>::max(); }},
    {"DateTimeBeyond64Bits", "<W><DateTime>9223372036854775808</DateTime></W>", [](WorldMeta&) {}},
    {"CountsOfEachWidth",
     "<W><NumberOfRooms>1</NumberOfRooms><NumberOfPipeNetworks>2</NumberOfPipeNetworks>"
     "<NumberOfCableNetworks>3</NumberOfCableNetworks><NumberOfThings>4</NumberOfThings>"
     "<NumberOfAtmospheres>5</NumberOfAtmospheres></W>",
     [](WorldMeta& m) {
       // Five different values, so that two counts stored in each other's fields would be noticed.
       m.number_of_rooms = 1;
       m.number_of_pipe_networks = 2;
       m.number_of_cable_networks = 3;
       m.number_of_things = 4;
       m.number_of_atmospheres = 5;
     }},
    {"LaterUnparsableTextResetsTheNumber", "<W><DaysPast>5</DaysPast><DaysPast>five</DaysPast></W>",
     [](WorldMeta&) {}},
    {"LaterTextReplacesTheEarlier", "<W><Game>A</Game><Game>B</Game></W>", [](WorldMeta& m) { m.game = "B"; }},
    // The Id attribute.
    {"IdKeepsEntityReferencesRaw", R"(<WorldMetaData Id="a&amp;b&lt;"/>)", [](WorldMeta& m) { m.id = "a&amp;b&lt;"; }},
    {"IdFromSelfClosingRoot", R"(<WorldMetaData Id="x-1" />)", [](WorldMeta& m) { m.id = "x-1"; }},
    {"IdWithInvalidUtf8", "<WorldMetaData Id=\"M\xff\"></WorldMetaData>", [](WorldMeta& m) { m.id = "M\xEF\xBF\xBD"; }},
    {"IdFromANestedWorldMetaData", R"(<Save><WorldMetaData Id="deep"></WorldMetaData></Save>)",
     [](WorldMeta& m) { m.id = "deep"; }},
    {"IdOnOtherElementsIgnored", R"(<Root Id="no"><Game Id="no">G</Game></Root>)", [](WorldMeta& m) { m.game = "G"; }},
    {"IdNameIsCaseSensitive", R"(<WorldMetaData id="no" ID="no"/>)", [](WorldMeta&) {}},
    {"LaterWorldMetaDataIdWins", R"(<R><WorldMetaData Id="a"/><WorldMetaData Id="b"/></R>)",
     [](WorldMeta& m) { m.id = "b"; }},
    {"WorldMetaDataWithoutIdKeepsTheEarlierId", R"(<R><WorldMetaData Id="a"/><WorldMetaData/></R>)",
     [](WorldMeta& m) { m.id = "a"; }},
    {"MalformedAttributeElsewhereIsNotRead", "<R><Other x=1/><Game>G</Game></R>", [](WorldMeta& m) { m.game = "G"; }},
    // Elements and texts.
    {"GameNestedAnywhere", "<A><B><C><Game>Stationeers</Game></C></B></A>", [](WorldMeta& m) { m.game = "Stationeers"; }},
    {"GameWithoutContent", "<W><Game></Game></W>", [](WorldMeta&) {}},
    {"GameSelfClosingLeavesTheEarlierValue", "<W><Game>A</Game><Game/></W>", [](WorldMeta& m) { m.game = "A"; }},
    {"WhiteSpaceOnlyLeavesTheEarlierValue", "<W><WorldName>A</WorldName><WorldName>  \n </WorldName></W>",
     [](WorldMeta& m) { m.world_name = "A"; }},
    {"TextAfterItsOwnEndTagIsIgnored", "<W><Game>A</Game>B<DaysPast>3</DaysPast>junk</W>",
     [](WorldMeta& m) {
       // An end tag leaves no current element. If "B" still counted for Game it would replace "A",
       // and "junk" would reset DaysPast. The next two rows show the finer point: A<x></x>B keeps
       // "A" because </x> ends the current element, while A<x/>B gives "B" because a self-closing
       // tag does not.
       m.game = "A";
       m.days_past = 3;
     }},
    {"TextAfterAnInnerEndTagIsIgnored", "<W><Game>A<x></x>B</Game></W>", [](WorldMeta& m) { m.game = "A"; }},
    {"EmptyElementKeepsTheCurrentElement", "<W><Game>A<x/>B</Game></W>", [](WorldMeta& m) { m.game = "B"; }},
    {"EntitiesUnescaped", "<W><WorldName>&lt;b&gt; &amp; &#x4D;&#97;rs</WorldName></W>",
     [](WorldMeta& m) { m.world_name = "<b> & Mars"; }},
    {"UnknownEntityGivesEmptyText", "<W><WorldName>A</WorldName><WorldName>Mars&nbsp;</WorldName></W>",
     [](WorldMeta&) {}},
    {"InvalidUtf8TextGivesEmptyText", "<W><WorldName>M\xff</WorldName></W>", [](WorldMeta&) {}},
    {"CDataIsNotText", "<W><WorldName>abc<![CDATA[def]]></WorldName></W>", [](WorldMeta& m) { m.world_name = "abc"; }},
    {"WorkShopNeedsItsCapitalS", "<W><WorkshopFileHandle>9</WorkshopFileHandle><WorkShopFileHandle>12</WorkShopFileHandle></W>",
     [](WorldMeta& m) { m.workshop_file_handle = "12"; }},
    {"NamesAreCaseSensitive", "<W><game>x</game><worldName>y</worldName></W>", [](WorldMeta&) {}},
    {"PrefixedNameIsAnotherName", "<W><x:Game>x</x:Game></W>", [](WorldMeta&) {}},
    {"TextOfTheRootIsIgnored", "<WorldMetaData>loose text</WorldMetaData>", [](WorldMeta&) {}},
    {"DocumentWithoutKnownElements", "<?xml version=\"1.0\"?><!-- c --><Other/>", [](WorldMeta&) {}},
    {"EmptyInput", "", [](WorldMeta&) {}},
};

// Adds no state of its own; it exists to give the rows of meta_cases a suite of their own, one
// test for each row.
class ParseWorldMetaRules : public ::testing::TestWithParam<MetaCase> {};

TEST_P(ParseWorldMetaRules, GiveTheExpectedRecord) {
  const MetaCase& c = GetParam();
  // Starts as a default record, which the row's function then edits. Fields a row does not mention
  // are therefore checked too: they must stay at their defaults.
  WorldMeta expected;
  c.expect(expected);
  auto result = parse_world_meta(c.xml);
  // Every row must parse. A number that is out of range or malformed, and even an empty document,
  // is no error; it only shows in the values.
  ASSERT_TRUE(result.has_value()) << to_string(result.error());
  EXPECT_EQ(*result, expected);
}

// The row's name replaces the default numeric suffix, which gives names such as
// Documents/ParseWorldMetaRules.GiveTheExpectedRecord/DaysPastLowest.
INSTANTIATE_TEST_SUITE_P(Documents, ParseWorldMetaRules, ::testing::ValuesIn(meta_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Documents that end the pass. The inner texts are the XML reader's own.

std::string tokenizer_error(std::string_view xml_text) {
  // Runs the tokenizer until it reports an error or reaches the end of the text, and returns the
  // message of that error. The expected texts are built from it.
  xml::Tokenizer tokenizer(xml_text);
  for (;;) {
    const xml::Event& event = tokenizer.next();
    if (event.kind == xml::EventKind::Error) return tokenizer.error_message();
    // A marker for a document the tokenizer accepts. MalformedDocumentsAreRejected looks for it,
    // so a row whose input is well formed after all fails.
    if (event.kind == xml::EventKind::EndOfInput) return "(no error)";
  }
}

// Takes the part of a tag after the element's name, with its leading space and without a closing
// slash: for <WorldMetaData Id=a/> that is " Id=a".
std::string attribute_error(std::string_view attributes) {
  xml::AttributeIterator it(attributes);
  xml::Attribute attribute;
  // The body is empty because only the state after the last attribute matters: next() returns
  // false both at the end and at an error, and has_error() tells the two apart.
  while (it.next(attribute)) {
  }
  return it.has_error() ? it.error_message() : "(no error)";
}

TEST(ParseWorldMeta, MalformedDocumentsAreRejected) {
  struct Row {
    const char* name;
    std::string xml;
    WorldMetaError::Kind kind;
    std::string text;
  };
  // The first two documents break the tokenizer and give Kind::Xml. The other three have tags it
  // accepts but attributes that fail, and give Kind::Attribute.
  const std::string mismatched = "<WorldMetaData><Game>x</Gam></WorldMetaData>";
  // The quote is never closed, so the rest of the document is taken as part of the attribute's
  // value.
  const std::string bad_tag = "<WorldMetaData><Game x=\"1></Game></WorldMetaData>";
  const std::string repeated = R"(<WorldMetaData Id="a" Id="b"></WorldMetaData>)";
  const std::string unquoted = R"(<WorldMetaData Id=a/>)";
  // The Id is complete before the fault. The row shows that reading goes on to the end of the
  // attributes after the Id has been found.
  const std::string after_id = R"(<WorldMetaData Id="a" broken></WorldMetaData>)";
  const Row rows[] = {
      {"end tag does not match", mismatched, WorldMetaError::Kind::Xml,
       "malformed world_meta.xml: " + tokenizer_error(mismatched)},
      {"unclosed quote", bad_tag, WorldMetaError::Kind::Xml, "malformed world_meta.xml: " + tokenizer_error(bad_tag)},
      {"repeated attribute", repeated, WorldMetaError::Kind::Attribute,
       "malformed world_meta.xml attribute: " + attribute_error(R"( Id="a" Id="b")")},
      {"unquoted value on a self-closing root", unquoted, WorldMetaError::Kind::Attribute,
       "malformed world_meta.xml attribute: " + attribute_error(" Id=a")},
      {"malformed attribute after the Id", after_id, WorldMetaError::Kind::Attribute,
       "malformed world_meta.xml attribute: " + attribute_error(R"( Id="a" broken)")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto result = parse_world_meta(row.xml);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, row.kind);
    EXPECT_EQ(to_string(result.error()), row.text);
    // Guards the expected text itself: if a helper found no error, the row would be comparing
    // against its marker.
    EXPECT_EQ(row.text.find("(no error)"), std::string::npos);
  }
}

// ---------------------------------------------------------------------------
// read_world_meta: the archive failures, mapped onto the reader's own texts.

fs::path save_of(const TempDir& dir, const std::string& bytes) {
  // The file name is fixed, so callers that need several saves use a TempDir for each.
  return testing::write_bytes(dir.path() / "World.save", bytes);
}

struct ReadCase {
  const char* name;
  // Called inside the test, not while the table is built, so that the file or folder is made in
  // that test's own TempDir.
  std::function<fs::path(const TempDir&)> make;
  WorldMetaError::Kind kind;
  // Null means that the text comes from the tokenizer and is put together in the test.
  const char* text;  // "{path}" stands for the save path's display form
  friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
};

// Puts world.xml first, so the metadata has to be found by name and not by place. The method
// applies to world_meta.xml alone.
std::string meta_save(ZipMethod method) {
  return testing::make_save_zip({{"world.xml", "<WorldData/>"}, {"world_meta.xml", sample_xml, method}});
}

// Tells apart failures that are easily confused. A file that exists but is no archive gives Read,
// while an entry whose name differs in case, or whose method is unknown, counts as a missing
// entry.
const std::vector<ReadCase> read_cases = {
    {"MissingPath", [](const TempDir& d) { return d.path() / "absent.save"; }, WorldMetaError::Kind::Open,
     "could not open save archive {path}: No such file or directory"},
    {"MissingPathWithInvalidBytes", [](const TempDir& d) { return d.path() / "M\xfe.save"; },
     WorldMetaError::Kind::Open, "could not open save archive {path}: No such file or directory"},
    {"FolderWithInvalidBytes",
     [](const TempDir& d) {
       // The byte \xfe cannot occur in UTF-8, so the message can only be compared through
       // display_path.
       const fs::path folder = d.path() / "F\xfe.save";
       fs::create_directories(folder);
       return folder;
     },
     WorldMetaError::Kind::Folder, "{path} is a folder, not a save"},
    {"EmptyFile", [](const TempDir& d) { return save_of(d, ""); }, WorldMetaError::Kind::Read,
     "could not read world_meta.xml: Not a zip archive"},
    {"TextFile", [](const TempDir& d) { return save_of(d, "<WorldMetaData/>"); }, WorldMetaError::Kind::Read,
     "could not read world_meta.xml: Not a zip archive"},
    {"NoMetaEntry", [](const TempDir& d) { return save_of(d, testing::make_save_zip({{"world.xml", "<W/>"}})); },
     WorldMetaError::Kind::MissingEntry, "save archive does not contain world_meta.xml"},
    {"WrongCaseName",
     [](const TempDir& d) { return save_of(d, testing::make_save_zip({{"World_Meta.xml", sample_xml}})); },
     WorldMetaError::Kind::MissingEntry, "save archive does not contain world_meta.xml"},
    {"UnknownMethod",
     [](const TempDir& d) {
       std::string bytes = meta_save(ZipMethod::Deflated);
       testing::set_entry_method(bytes, "world_meta.xml", 42);
       return save_of(d, bytes);
     },
     WorldMetaError::Kind::MissingEntry, "save archive does not contain world_meta.xml"},
    {"CorruptedStoredEntry",
     [](const TempDir& d) {
       // A stored entry holds its text as it is, so a changed byte goes unnoticed until the
       // checksum is compared. Offset 100 lies well inside sample_xml.
       std::string bytes = meta_save(ZipMethod::Stored);
       testing::corrupt_entry_data(bytes, "world_meta.xml", 100);
       return save_of(d, bytes);
     },
     WorldMetaError::Kind::Read, "could not read world_meta.xml: CRC error"},
    {"HugeDeclaredSizeStored",
     [](const TempDir& d) {
       std::string bytes = meta_save(ZipMethod::Stored);
       // A stored entry takes as much room as its text, so a declared 4294967280 bytes contradicts
       // the archive. The same change to a deflated entry is harmless, as
       // HugeDeclaredSizeOfADeflatedEntryStillReads shows.
       testing::set_declared_size(bytes, "world_meta.xml", 0xFFFFFFF0u);
       return save_of(d, bytes);
     },
     WorldMetaError::Kind::Read, "could not read world_meta.xml: Zip archive inconsistent"},
    {"MalformedXml",
     [](const TempDir& d) {
       // The same document is written out again in IsReportedWithItsText, and the two must stay
       // equal.
       return save_of(d, testing::make_save_zip({{"world_meta.xml", "<WorldMetaData><Game></WorldMetaData>"}}));
     },
     WorldMetaError::Kind::Xml, nullptr},
};

class ReadWorldMetaFailure : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadWorldMetaFailure, IsReportedWithItsText) {
  const ReadCase& c = GetParam();
  // Has to outlive the read, since the path made below lies in it.
  TempDir dir;
  const fs::path path = c.make(dir);
  auto result = read_world_meta(path);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, c.kind);
  const std::string text = to_string(result.error());
  // Has to come before the std::string below, which must not be built from a null pointer.
  if (c.text == nullptr) {
    EXPECT_EQ(text, "malformed world_meta.xml: " + tokenizer_error("<WorldMetaData><Game></WorldMetaData>"));
    return;
  }
  std::string expected = c.text;
  // The 6 is the length of "{path}". Texts without the placeholder are compared as they stand.
  if (auto at = expected.find("{path}"); at != std::string::npos) expected.replace(at, 6, display_path(path));
  EXPECT_EQ(text, expected);
}

INSTANTIATE_TEST_SUITE_P(Archives, ReadWorldMetaFailure, ::testing::ValuesIn(read_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadWorldMeta, ReadsTheEntryOfASave) {
  for (ZipMethod method : {ZipMethod::Deflated, ZipMethod::Stored}) {
    SCOPED_TRACE(method == ZipMethod::Stored ? "stored" : "deflated");
    // Made anew in each pass, so the second save cannot be mistaken for the first.
    TempDir dir;
    const fs::path path = save_of(dir, meta_save(method));
    auto result = read_world_meta(path);
    ASSERT_TRUE(result.has_value()) << to_string(result.error());
    EXPECT_EQ(*result, sample_meta());
  }
}

// The header claims 4294967280 bytes, yet the record has to come out whole, so the declared size
// cannot decide how much text is returned.
TEST(ReadWorldMeta, HugeDeclaredSizeOfADeflatedEntryStillReads) {
  TempDir dir;
  std::string bytes = meta_save(ZipMethod::Deflated);
  testing::set_declared_size(bytes, "world_meta.xml", 0xFFFFFFF0u);
  auto result = read_world_meta(save_of(dir, bytes));
  ASSERT_TRUE(result.has_value()) << to_string(result.error());
  EXPECT_EQ(*result, sample_meta());
}

}  // namespace
}  // namespace stationeers
