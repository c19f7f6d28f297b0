/*
 * Exercises the rewrite that puts new texts into chosen elements of an XML document and copies the
 * other markup through. Most checks are table rows of input, edit map and expected answer, run by
 * a parameterised test. Rows that should succeed mostly go through rewrite_ok, which rewrites the
 * whole input at once, then repeats a non-empty map as a stream in each shape of kStreamShapes and
 * demands equal bytes, counts and unmatched targets. Rows that should fail compare one message
 * across both ways. The tables are namespace-scope objects built from earlier ones, so their order
 * of definition matters.
 */
#include "stationeers/edits/xml_rewrite.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "edits/xml_rewrite_stream.hpp"
#include "stationeers/edits/edit_target.hpp"
#include "stationeers/xml/text.hpp"
#include "stationeers/xml/tokenizer.hpp"
#include "support/piece_source.hpp"

namespace stationeers {
namespace {

// A world.xml-shaped document that uses every kind of markup the rewrite copies.
const std::string kWorld =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
    "<!DOCTYPE WorldData>\r\n"
    "<!-- saved by the game -->\r\n"
    "<WorldData xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"  Version = '2' >\r\n"
    "  <DateTime>638000</DateTime>\r\n"
    "  <DaysPast>12</DaysPast>\r\n"
    "  <Things>\r\n"
    "    <ThingSaveData xsi:type=\"DynamicThingSaveData\">\r\n"
    "      <ReferenceId>42</ReferenceId>\r\n"
    "      <PrefabName>ItemKitLocker</PrefabName>\r\n"
    "      <CustomName>  Old &amp; dusty  </CustomName>\r\n"
    "      <WorldPosition><x>1.5</x><y>-2</y><z>3</z></WorldPosition>\r\n"
    "      <Code><![CDATA[move r0 1 <>]]></Code>\r\n"
    "      <?pi keep this?>\r\n"
    "      <Empty/>\r\n"
    "      <Flagged a=\"1\" b='&lt;' />\r\n"
    "    </ThingSaveData>\r\n"
    "    <ThingSaveData>\r\n"
    "      <ReferenceId>43</ReferenceId>\r\n"
    "      <WorldPosition><x>9</x></WorldPosition>\r\n"
    "    </ThingSaveData>\r\n"
    "  </Things>\r\n"
    "  <Atmospheres>\r\n"
    "    <AtmosphereSaveData><ReferenceId>7</ReferenceId><Oxygen>1</Oxygen></AtmosphereSaveData>\r\n"
    "  </Atmospheres>\r\n"
    "</WorldData>\r\n";

// Goes through operator[], so when two entries name the same target the later text wins. Rows can
// list targets in whatever order reads best, because the map sets its own order.
EditMap map_of(std::initializer_list<std::pair<EditTarget, std::string>> entries) {
  EditMap map;
  for (const auto& [target, text] : entries) map[target] = text;
  return map;
}

// A map whose targets exist nowhere in kWorld.
EditMap unmatched_map() {
  // Each entry misses for its own reason: no record has id 999, record 42 has no container
  // Nowhere, the only atmosphere has id 7, and record 42 has no child Missing. The map must not be
  // empty, because an empty one makes the rewrite hand the input back without parsing it.
  return map_of({{ThingText{"999", "CustomName"}, "x"},
                 {NestedText{"42", "Nowhere", "x"}, "x"},
                 {AtmosphereText{"8", "Oxygen"}, "x"},
                 {ThingText{"42", "Missing"}, "x"}});
}

// How a streamed input reaches the rewrite: the pieces its source gives, the
// tokenizer's window, and the pieces its output is read in.
struct StreamShape {
  // Shown by SCOPED_TRACE, so a failure tells which shape differed from the whole-input answer.
  const char* name;
  std::size_t piece;
  std::size_t window;
  // Size of the buffer passed to each read. It must be above zero: an empty buffer can take no
  // bytes, and the read loop would stop before collecting anything.
  std::size_t output_piece;
};

// The sizes are chosen so that boundaries fall in different places. With 1, 1, 1 even the shortest
// tag is split across pieces. With 3, 16 and 7 no size is a multiple of another, so input, window
// and output edges drift apart. With 4096 and 256 << 10 = 262144 each table input fits in one
// piece. The last shape needs many small input pieces to fill one output read.
constexpr StreamShape kStreamShapes[] = {
    {"byte by byte", 1, 1, 1},
    {"small pieces", 3, 16, 7},
    {"large pieces", 4096, 256 << 10, 1 << 16},
    {"small pieces in, large out", 5, 32, 1 << 16},
};

// The rewrite of `input` streamed.
Result<XmlRewriteResult, XmlRewriteError> rewrite_streamed(std::string_view input, const EditMap& map,
                                                           const StreamShape& shape) {
  testing::PieceSource source(input, shape.piece);
  detail::RewrittenInput rewritten(source, map, shape.window);
  std::string bytes;
  std::vector<char> buffer(shape.output_piece);
  while (const std::size_t n = rewritten.read(buffer.data(), buffer.size())) bytes.append(buffer.data(), n);
  // The loop above stops at the first read of zero bytes, which a failure causes as well as the
  // end of the output. The failure therefore has to be asked for first, and the bytes gathered up
  // to then are dropped with it.
  if (const auto& failure = rewritten.failure()) {
    // A rewrite that failed must not also offer an answer, or a caller who asks only for the
    // result would take a cut-off output as complete.
    EXPECT_FALSE(rewritten.result().has_value());
    return unexpected(*failure);
  }
  auto result = rewritten.result();
  EXPECT_TRUE(result.has_value()) << "no answer after the end";
  // The expectation above has already failed the test. The empty value keeps the helper from
  // reading a missing answer and lets the caller's comparisons go on.
  if (!result) return XmlRewriteResult{};
  // When streaming, the bytes leave through read(), so the answer carries just the counts and the
  // unmatched targets. The collected output is then moved in, which lets rewrite_ok compare both
  // ways field by field.
  EXPECT_TRUE(result->bytes.empty());
  result->bytes = std::move(bytes);
  return std::move(result).value();
}

// The rewrite of the whole input; every streamed shape must give the same answer and bytes.
XmlRewriteResult rewrite_ok(std::string_view input, const EditMap& map) {
  // The whole-input answer is the reference the streamed ones are measured against. If it fails
  // there is nothing to compare with, so the helper returns an empty result after recording the
  // failure.
  auto result = rewrite_xml_entry(input, map);
  EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().message);
  if (!result) return XmlRewriteResult{};
  // With no edits the input comes back unparsed, even when it is malformed, so only the
  // whole-input call is checked for an empty map.
  if (!map.empty()) {
    for (const StreamShape& shape : kStreamShapes) {
      SCOPED_TRACE(shape.name);
      auto streamed = rewrite_streamed(input, map, shape);
      // GoogleTest evaluates the streamed operands only when the expectation fails, so error() is
      // not called on a result that holds a value.
      EXPECT_TRUE(streamed.has_value()) << streamed.error().message;
      // Goes on with the next shape, so one run shows every shape that fails and not just the
      // first.
      if (!streamed) continue;
      EXPECT_EQ(streamed->bytes, result->bytes);
      EXPECT_EQ(streamed->things_modified, result->things_modified);
      EXPECT_EQ(streamed->atmospheres_modified, result->atmospheres_modified);
      EXPECT_EQ(streamed->time_set, result->time_set);
      EXPECT_EQ(streamed->unmatched, result->unmatched);
    }
  }
  return std::move(result).value();
}

// What the tokenizer itself says about a malformed input.
std::string tokenizer_error(std::string_view input) {
  // Failure rows without a text of their own take their expectation from here, so they follow the
  // tokenizer when its wording changes.
  xml::Tokenizer tokenizer(input, xml::TokenizerOptions{.trim_text = false});
  for (;;) {
    const xml::Event& event = tokenizer.next();
    if (event.kind == xml::EventKind::Error) return tokenizer.error_message();
    // A marker that is no real message: if a failure row's input turns out to be acceptable to the
    // tokenizer, the comparison fails visibly instead of matching an empty text.
    if (event.kind == xml::EventKind::EndOfInput) return "<no error>";
  }
}

// The text of the first element named `name`, as our reader gives it back:
// every run up to its end tag, unescaped.
std::string read_back(std::string_view bytes, std::string_view name) {
  // Trimming is off because values such as " \t spaced \t " must come back with their outer white
  // space.
  xml::Tokenizer tokenizer(bytes, xml::TokenizerOptions{.trim_text = false});
  bool inside = false;
  std::string raw;
  for (;;) {
    const xml::Event& event = tokenizer.next();
    if (event.kind == xml::EventKind::EndOfInput || event.kind == xml::EventKind::Error) break;
    if (event.kind == xml::EventKind::StartTag && event.name == name) inside = true;
    // The first end tag after the start stops the reading, whatever its name, so this suits
    // elements without children. For the name a, <a>x<b>y</b>z</a> would give "xy", without the z.
    if (event.kind == xml::EventKind::EndTag && inside) break;
    // The runs are joined while still escaped and decoded once after the loop, so a text
    // interrupted by a comment comes back as one value.
    if (event.kind == xml::EventKind::Text && inside) raw += event.content;
  }
  auto text = xml::unescape(raw);
  // A decoding error comes back as text in angle brackets, so the caller's comparison fails and
  // prints the reason.
  return text ? *text : "<" + xml::to_string(text.error()) + ">";
}

// --- Round trips ------------------------------------------------------------

TEST(XmlRewriteRoundTrip, EmptyMapGivesTheInputUntouchedWithoutReadingIt) {
  // Not parsed at all: even a byte-order mark and malformed XML come back as they were.
  const std::string input = "\xEF\xBB\xBF<a></b >";
  const XmlRewriteResult result = rewrite_ok(input, {});
  EXPECT_EQ(result.bytes, input);
  EXPECT_EQ(result.things_modified, 0u);
  EXPECT_EQ(result.atmospheres_modified, 0u);
  EXPECT_FALSE(result.time_set);
}

// The map is not empty, so the document is tokenized and written out again. Equality can hold
// because kWorld has none of the markup the rewrite normalises: no byte-order mark, no white space
// inside an end tag, and a single space after DOCTYPE.
TEST(XmlRewriteRoundTrip, UnmatchedMapKeepsEveryByte) {
  const EditMap map = unmatched_map();
  const XmlRewriteResult result = rewrite_ok(kWorld, map);
  EXPECT_EQ(result.bytes, kWorld);
  std::vector<EditTarget> all;
  for (const auto& [target, text] : map) all.push_back(target);
  // The vectors are compared in order, so this also fixes that unmatched targets are reported in
  // the map's own iteration order.
  EXPECT_EQ(result.unmatched, all);
  EXPECT_EQ(result.things_modified, 0u);
  EXPECT_EQ(result.atmospheres_modified, 0u);
  EXPECT_FALSE(result.time_set);
}

struct FidelityCase {
  std::string name;
  std::string input;
  std::string expected;
};

// Each row is rewritten with targets that match nothing in it, so a difference between input and
// expected comes from copying alone and not from an edit.
class XmlRewriteFidelity : public ::testing::TestWithParam<FidelityCase> {};

TEST_P(XmlRewriteFidelity, OnlyTheNamedNormalisationsChangeBytes) {
  const FidelityCase& c = GetParam();
  EXPECT_EQ(rewrite_ok(c.input, unmatched_map()).bytes, c.expected);
}

// The first three rows are the permitted changes: a leading byte-order mark goes, white space
// before the > of an end tag goes, and the DOCTYPE keyword is followed by one space while the rest
// of the declaration stays. In the remaining rows expected equals input. The last one shows that
// text which is not UTF-8 is copied, whereas an element name that is not UTF-8 ends the rewrite in
// kFailureCases.
const std::vector<FidelityCase> kFidelityCases = {
    {"ByteOrderMarkDropped", "\xEF\xBB\xBF<a>x</a>", "<a>x</a>"},
    {"EndTagSpaceDropped", "<a><b>x</b \t\r\n></a  >", "<a><b>x</b></a>"},
    {"DoctypeKeywordAndSpacingNormalised", "<!DOCTYPE\r\n   a [ <!ENTITY e 'v'> ]><a/>", "<!DOCTYPE a [ <!ENTITY e 'v'> ]><a/>"},
    {"StartTagSpacingKept", "<a  x = \"1\"\ty='2'  ><b c=\"&amp;\" /></a>", "<a  x = \"1\"\ty='2'  ><b c=\"&amp;\" /></a>"},
    {"TextOutsideRootKept", "\n\n<a/>\n  \n<!--after-->\n", "\n\n<a/>\n  \n<!--after-->\n"},
    {"EntitiesInTextKept", "<a>&lt;&#x41;&#66;&quot;</a>", "<a>&lt;&#x41;&#66;&quot;</a>"},
    {"BytesThatAreNotUtf8InTextKept", "<a>\xFF\xFE</a>", "<a>\xFF\xFE</a>"},
};

// The row's name becomes part of the test's name, so it has to be unique within its table and made
// of letters and digits, without spaces.
INSTANTIATE_TEST_SUITE_P(Cases, XmlRewriteFidelity, ::testing::ValuesIn(kFidelityCases),
                         [](const auto& info) { return info.param.name; });

// --- Edits ------------------------------------------------------------------

struct EditCase {
  std::string name;
  std::string input;
  // May also hold targets that must not be taken. AtmosphereChildOnly gives id 7 both an
  // atmosphere edit "9" and a thing edit "bad", and expected shows that only the first is written.
  EditMap map;
  std::string expected;
  // Counts distinct ids, not records or texts. In DistinctIdsCounted five texts are written, four
  // of them in two records that share id 42 and one in record 44, and the count is 2.
  std::uint32_t things = 0;
  // Follows the same rule as things: two atmospheres with id 7 both get the new text and count
  // once.
  std::uint32_t atmospheres = 0;
  // Set when a DateTime or DaysPast text was written, through either kind of time target. A
  // DateTime inside a record belongs to that record and leaves this false.
  bool time_set = false;
};

// The new text takes the place of the element's whole content, while the start tag keeps its
// attributes. A self-closing element has to be opened for it: <CurrentDecayTime Value="136.7"
// b='&lt;' /> with the value n&m loses its space and slash, gains n&amp;m as text and gets an end
// tag. An empty value gives <CustomName></CustomName>, which a later edit can still reach.
class XmlRewriteEdits : public ::testing::TestWithParam<EditCase> {};

// Targets reach one or two levels below a record. For <A><B><C>1</C></B></A> in record 42, C lies
// three levels down, so neither A with C, nor B with C, nor C alone names it, and the text stays.
TEST_P(XmlRewriteEdits, ReplacesExactlyTheTargetedTexts) {
  const EditCase& c = GetParam();
  const XmlRewriteResult result = rewrite_ok(c.input, c.map);
  EXPECT_EQ(result.bytes, c.expected);
  EXPECT_EQ(result.things_modified, c.things);
  EXPECT_EQ(result.atmospheres_modified, c.atmospheres);
  EXPECT_EQ(result.time_set, c.time_set);
}

// Leaves both W and the record open, so each row that uses it adds the closing tags itself, except
// the one that tests input ending early. It has to be defined above the tables that build their
// inputs from it.
const std::string kThing42 = "<W><ThingSaveData><ReferenceId>42</ReferenceId>";

// A record's id counts from the point where its ReferenceId has been read, so a child placed
// before it is never edited. The id is compared unescaped but not trimmed: &#52;2 matches 42,
// while the same digits with spaces around them do not. A record inside another opens no new one.
// In RecordsDoNotNest the id stays 1 throughout, so the inner CustomName is two levels below
// record 1, matches neither target and stays, and the outer one becomes y, for a count of 1.
const std::vector<EditCase> kEditCases = {
    {"MetaDateTimeUnderRootOnly",
     "<WorldMetaData><DateTime>5</DateTime><Inner><DateTime>6</DateTime></Inner></WorldMetaData>",
     map_of({{MetaTime{"DateTime"}, "123"}}),
     "<WorldMetaData><DateTime>123</DateTime><Inner><DateTime>6</DateTime></Inner></WorldMetaData>", 0, 0, true},
    {"WorldTimeBothElements", "<W>\n<DateTime> 1 </DateTime>\n<DaysPast>2</DaysPast>\n</W>",
     map_of({{WorldTime{"DateTime"}, "-5"}, {WorldTime{"DaysPast"}, "30"}}),
     "<W>\n<DateTime>-5</DateTime>\n<DaysPast>30</DaysPast>\n</W>", 0, 0, true},
    {"WorldTimeWinsOverMetaTime", "<W><DateTime>1</DateTime></W>",
     map_of({{WorldTime{"DateTime"}, "world"}, {MetaTime{"DateTime"}, "meta"}}), "<W><DateTime>world</DateTime></W>",
     0, 0, true},
    {"TimeInsideRecordIsAThingText", "<ThingSaveData><ReferenceId>1</ReferenceId><DateTime>5</DateTime></ThingSaveData>",
     map_of({{WorldTime{"DateTime"}, "9"}}),
     "<ThingSaveData><ReferenceId>1</ReferenceId><DateTime>5</DateTime></ThingSaveData>", 0, 0, false},
    {"ThingTextEscaped", kThing42 + "<CustomName>old</CustomName></ThingSaveData></W>",
     map_of({{ThingText{"42", "CustomName"}, "<b"}}),
     kThing42 + "<CustomName>&lt;b</CustomName></ThingSaveData></W>", 1, 0, false},
    // A reader would turn a raw CR into LF: it is written as a reference.
    {"MarkupCharactersAndCarriageReturnEscapedOthersKept", kThing42 + "<CustomName>x</CustomName></ThingSaveData></W>",
     map_of({{ThingText{"42", "CustomName"}, "<>&'\"\t\r\n\xC3\xA9"}}),
     kThing42 + "<CustomName>&lt;&gt;&amp;&apos;&quot;\t&#13;\n\xC3\xA9</CustomName></ThingSaveData></W>", 1, 0, false},
    {"WhiteSpaceOfTheOldTextReplacedToo", kThing42 + "<CustomName>\n  a  \n</CustomName></ThingSaveData></W>",
     map_of({{ThingText{"42", "CustomName"}, "b"}}), kThing42 + "<CustomName>b</CustomName></ThingSaveData></W>", 1,
     0, false},
    {"SameValueStillWrittenAndCounted", kThing42 + "<CustomName>&#97;</CustomName></ThingSaveData></W>",
     map_of({{ThingText{"42", "CustomName"}, "a"}}), kThing42 + "<CustomName>a</CustomName></ThingSaveData></W>", 1, 0,
     false},
    {"ReferenceIdAfterTheEditedChild",
     "<ThingSaveData><CustomName>old</CustomName><ReferenceId>42</ReferenceId></ThingSaveData>",
     map_of({{ThingText{"42", "CustomName"}, "new"}}),
     "<ThingSaveData><CustomName>old</CustomName><ReferenceId>42</ReferenceId></ThingSaveData>", 0, 0, false},
    {"ReferenceIdKeepsItsSpaces",
     "<ThingSaveData><ReferenceId> 42 </ReferenceId><CustomName>old</CustomName></ThingSaveData>",
     map_of({{ThingText{"42", "CustomName"}, "new"}}),
     "<ThingSaveData><ReferenceId> 42 </ReferenceId><CustomName>old</CustomName></ThingSaveData>", 0, 0, false},
    {"ReferenceIdIsUnescaped",
     "<ThingSaveData><ReferenceId>&#52;2</ReferenceId><CustomName>old</CustomName></ThingSaveData>",
     map_of({{ThingText{"42", "CustomName"}, "new"}}),
     "<ThingSaveData><ReferenceId>&#52;2</ReferenceId><CustomName>new</CustomName></ThingSaveData>", 1, 0, false},
    {"NestedTextOnlyInItsContainerAndThing",
     "<W><ThingSaveData><ReferenceId>42</ReferenceId><WorldPosition><x>1</x></WorldPosition>"
     "<Other><x>2</x></Other><x>3</x></ThingSaveData>"
     "<ThingSaveData><ReferenceId>43</ReferenceId><WorldPosition><x>4</x></WorldPosition></ThingSaveData></W>",
     map_of({{NestedText{"42", "WorldPosition", "x"}, "5"}}),
     "<W><ThingSaveData><ReferenceId>42</ReferenceId><WorldPosition><x>5</x></WorldPosition>"
     "<Other><x>2</x></Other><x>3</x></ThingSaveData>"
     "<ThingSaveData><ReferenceId>43</ReferenceId><WorldPosition><x>4</x></WorldPosition></ThingSaveData></W>",
     1, 0, false},
    {"NothingDeeperThanTwoBelowTheRecord",
     kThing42 + "<A><B><C>1</C></B></A></ThingSaveData></W>",
     map_of({{NestedText{"42", "A", "C"}, "x"}, {NestedText{"42", "B", "C"}, "x"}, {ThingText{"42", "C"}, "x"}}),
     kThing42 + "<A><B><C>1</C></B></A></ThingSaveData></W>", 0, 0, false},
    {"SelfClosingEditedKeepsItsAttributes", kThing42 + "<CurrentDecayTime Value=\"136.7\" b='&lt;' /></ThingSaveData></W>",
     map_of({{ThingText{"42", "CurrentDecayTime"}, "n&m"}}),
     kThing42 + "<CurrentDecayTime Value=\"136.7\" b='&lt;'>n&amp;m</CurrentDecayTime></ThingSaveData></W>", 1, 0,
     false},
    {"SelfClosingWithAttributeAndNoSpace", kThing42 + "<CustomName a=\"1\"/></ThingSaveData></W>",
     map_of({{ThingText{"42", "CustomName"}, "v"}}),
     kThing42 + "<CustomName a=\"1\">v</CustomName></ThingSaveData></W>", 1, 0, false},
    {"SelfClosingWithEmptyValue", kThing42 + "<CustomName/></ThingSaveData></W>",
     map_of({{ThingText{"42", "CustomName"}, ""}}), kThing42 + "<CustomName></CustomName></ThingSaveData></W>", 1, 0,
     false},
    {"SelfClosingNestedLeaf", kThing42 + "<WorldPosition><x/></WorldPosition></ThingSaveData></W>",
     map_of({{NestedText{"42", "WorldPosition", "x"}, "7"}}),
     kThing42 + "<WorldPosition><x>7</x></WorldPosition></ThingSaveData></W>", 1, 0, false},
    // As an empty value is written back: editing it again must reach it.
    {"StartTagDirectlyClosedTakesTheText", kThing42 + "<CustomName a='1'></CustomName ></ThingSaveData></W>",
     map_of({{ThingText{"42", "CustomName"}, "new"}}),
     kThing42 + "<CustomName a='1'>new</CustomName></ThingSaveData></W>", 1, 0, false},
    {"DirectlyClosedTimeTakesTheText", "<W><DateTime></DateTime></W>", map_of({{WorldTime{"DateTime"}, "5"}}),
     "<W><DateTime>5</DateTime></W>", 0, 0, true},
    {"DirectlyClosedRecordChildStays", "<ThingSaveData><ReferenceId>1</ReferenceId></ThingSaveData>",
     map_of({{ThingText{"1", "ThingSaveData"}, "x"}}), "<ThingSaveData><ReferenceId>1</ReferenceId></ThingSaveData>",
     0, 0, false},
    {"TextOfTheRecordItselfNeverMatches", "<ThingSaveData><ReferenceId>42</ReferenceId> gap </ThingSaveData>",
     map_of({{ThingText{"42", "ThingSaveData"}, "x"}, {ThingText{"42", "ReferenceId"}, "43"}}),
     "<ThingSaveData><ReferenceId>43</ReferenceId> gap </ThingSaveData>", 1, 0, false},
    {"DistinctIdsCounted",
     "<W><ThingSaveData><ReferenceId>42</ReferenceId><A>1</A><B>2</B><P><x>3</x></P></ThingSaveData>"
     "<ThingSaveData><ReferenceId>42</ReferenceId><A>4</A></ThingSaveData>"
     "<ThingSaveData><ReferenceId>44</ReferenceId><A>5</A></ThingSaveData></W>",
     map_of({{ThingText{"42", "A"}, "a"},
             {ThingText{"42", "B"}, "b"},
             {NestedText{"42", "P", "x"}, "c"},
             {ThingText{"44", "A"}, "d"}}),
     "<W><ThingSaveData><ReferenceId>42</ReferenceId><A>a</A><B>b</B><P><x>c</x></P></ThingSaveData>"
     "<ThingSaveData><ReferenceId>42</ReferenceId><A>a</A></ThingSaveData>"
     "<ThingSaveData><ReferenceId>44</ReferenceId><A>d</A></ThingSaveData></W>",
     2, 0, false},
    {"RecordsDoNotNest",
     "<ThingSaveData><ReferenceId>1</ReferenceId>"
     "<ThingSaveData><ReferenceId>2</ReferenceId><CustomName>inner</CustomName></ThingSaveData>"
     "<CustomName>outer</CustomName></ThingSaveData>",
     map_of({{ThingText{"2", "CustomName"}, "x"}, {ThingText{"1", "CustomName"}, "y"}}),
     "<ThingSaveData><ReferenceId>1</ReferenceId>"
     "<ThingSaveData><ReferenceId>2</ReferenceId><CustomName>inner</CustomName></ThingSaveData>"
     "<CustomName>y</CustomName></ThingSaveData>",
     1, 0, false},
    {"AtmosphereChildOnly",
     "<A><AtmosphereSaveData><ReferenceId>7</ReferenceId><Oxygen>1</Oxygen><Gas><Oxygen>2</Oxygen></Gas>"
     "</AtmosphereSaveData></A>",
     map_of({{AtmosphereText{"7", "Oxygen"}, "9"}, {ThingText{"7", "Oxygen"}, "bad"}}),
     "<A><AtmosphereSaveData><ReferenceId>7</ReferenceId><Oxygen>9</Oxygen><Gas><Oxygen>2</Oxygen></Gas>"
     "</AtmosphereSaveData></A>",
     0, 1, false},
    {"TwoAtmospheresSharingAnIdCountOnce",
     "<A><AtmosphereSaveData><ReferenceId>7</ReferenceId><V>1</V></AtmosphereSaveData>"
     "<AtmosphereSaveData><ReferenceId>7</ReferenceId><V>2</V></AtmosphereSaveData></A>",
     map_of({{AtmosphereText{"7", "V"}, "3"}}),
     "<A><AtmosphereSaveData><ReferenceId>7</ReferenceId><V>3</V></AtmosphereSaveData>"
     "<AtmosphereSaveData><ReferenceId>7</ReferenceId><V>3</V></AtmosphereSaveData></A>",
     0, 1, false},
    {"ThingTargetDoesNotReachAnAtmosphere",
     "<A><AtmosphereSaveData><ReferenceId>7</ReferenceId><V>1</V></AtmosphereSaveData></A>",
     map_of({{ThingText{"7", "V"}, "3"}}),
     "<A><AtmosphereSaveData><ReferenceId>7</ReferenceId><V>1</V></AtmosphereSaveData></A>", 0, 0, false},
    // A value split into several runs by a comment, CDATA or a processing
    // instruction is one value: the whole content becomes the new text once.
    {"SplitContentWrittenOnce", kThing42 + "<CustomName>a<!--c-->b<![CDATA[c]]>d<?p q?>e</CustomName></ThingSaveData></W>",
     map_of({{ThingText{"42", "CustomName"}, "new"}}), kThing42 + "<CustomName>new</CustomName></ThingSaveData></W>",
     1, 0, false},
    // An element with children of its own is not a text: it is left exactly as it was.
    {"ElementWithChildrenNotEdited", kThing42 + "<WorldPosition>\n  <x>1</x>\n  tail</WorldPosition></ThingSaveData></W>",
     map_of({{ThingText{"42", "WorldPosition"}, "new"}}),
     kThing42 + "<WorldPosition>\n  <x>1</x>\n  tail</WorldPosition></ThingSaveData></W>", 0, 0, false},
    {"ElementWithEmptyChildNotEdited", kThing42 + "<Slots> <Slot/> </Slots></ThingSaveData></W>",
     map_of({{ThingText{"42", "Slots"}, "new"}}), kThing42 + "<Slots> <Slot/> </Slots></ThingSaveData></W>", 0, 0,
     false},
    {"TimeElementWithChildrenNotEdited", "<W><DateTime>1<Sub/></DateTime></W>", map_of({{WorldTime{"DateTime"}, "2"}}),
     "<W><DateTime>1<Sub/></DateTime></W>", 0, 0, false},
    // Open elements at the end of input are no reader error: a text that runs
    // to the end is still the element's text, replaced and counted.
    {"InputEndsInsideAnEditedTime", "<W><DateTime>5<!--c-->", map_of({{WorldTime{"DateTime"}, "9"}}),
     "<W><DateTime>9", 0, 0, true},
    {"InputEndsInsideAnEditedThingText", kThing42 + "<CustomName>old", map_of({{ThingText{"42", "CustomName"}, "<n"}}),
     kThing42 + "<CustomName>&lt;n", 1, 0, false},
    {"LeafAfterASiblingWithChildrenStillEdited",
     kThing42 + "<P><x>1</x></P><CustomName>old</CustomName></ThingSaveData></W>",
     map_of({{ThingText{"42", "P"}, "bad"}, {ThingText{"42", "CustomName"}, "new"}}),
     kThing42 + "<P><x>1</x></P><CustomName>new</CustomName></ThingSaveData></W>", 1, 0, false},
    // Markup that the rewrite normalises, inside the content of a matched
    // element: replaced with the rest of a leaf's content, kept (normalised)
    // when a child shows the element is no leaf.
    {"NormalisedMarkupInsideALeafGoesWithItsContent", "<W><DateTime>a<!doctype  x>b</DateTime></W>",
     map_of({{WorldTime{"DateTime"}, "9"}}), "<W><DateTime>9</DateTime></W>", 0, 0, true},
    {"NormalisedMarkupBeforeAChildStays", "<W><DateTime>a<!doctype  x><c/></DateTime ></W>",
     map_of({{WorldTime{"DateTime"}, "9"}}), "<W><DateTime>a<!DOCTYPE x><c/></DateTime></W>", 0, 0, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, XmlRewriteEdits, ::testing::ValuesIn(kEditCases),
                         [](const auto& info) { return info.param.name; });

// Shares its suite name with the parameterised tests but not their fixture. The instances run
// under the prefix Cases/, so the two kinds do not clash.
TEST(XmlRewriteEdits, WholeDocumentChangesOnlyTheEditedBytes) {
  const EditMap map = map_of({{ThingText{"42", "CustomName"}, "New"},
                              {NestedText{"43", "WorldPosition", "x"}, "10"},
                              {AtmosphereText{"7", "Oxygen"}, "0.5"},
                              {WorldTime{"DaysPast"}, "13"}});
  std::string expected = kWorld;
  // Replaces the first occurrence only, so each text passed in must be the first of its kind in
  // kWorld. The assertion returns from the lambda and not from the test, so after a miss the test
  // goes on with expected unchanged.
  auto replace = [&](std::string_view from, std::string_view to) {
    const auto at = expected.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    expected.replace(at, from.size(), to);
  };
  // The outer spaces and the &amp; belong to the old content and disappear with it.
  replace("<CustomName>  Old &amp; dusty  </CustomName>", "<CustomName>New</CustomName>");
  replace("<x>9</x>", "<x>10</x>");
  replace("<Oxygen>1</Oxygen>", "<Oxygen>0.5</Oxygen>");
  replace("<DaysPast>12</DaysPast>", "<DaysPast>13</DaysPast>");
  const XmlRewriteResult result = rewrite_ok(kWorld, map);
  EXPECT_EQ(result.bytes, expected);
  // The two are things 42 and 43. The DaysPast edit shows up in time_set and the Oxygen edit in
  // the atmosphere count.
  EXPECT_EQ(result.things_modified, 2u);
  EXPECT_EQ(result.atmospheres_modified, 1u);
  EXPECT_TRUE(result.time_set);
}

TEST(XmlRewriteEdits, EveryKindOfValueReadsBackExactly) {
  // The value &#13; stands for those five characters and not for a carriage return, so its
  // ampersand must be escaped on writing, or reading back would give a different text.
  const std::string values[] = {"plain", "a\r\nb", "\r", "line\nbreak\r", " \t spaced \t ", "<&>'\"", "&#13;", ""};
  // The four forms in which an element can hold an editable value: plain text, self-closing with
  // an attribute, opened and closed with nothing between, and text split by a comment. Each is
  // paired with each of the eight values, which makes 32 rewrites.
  const std::string shapes[] = {"<CustomName>old</CustomName>", "<CustomName Value=\"1\" />",
                                "<CustomName></CustomName>", "<CustomName>a<!--c-->b</CustomName>"};
  for (const std::string& shape : shapes) {
    for (const std::string& value : values) {
      SCOPED_TRACE(shape + " <- " + value);
      const XmlRewriteResult result =
          rewrite_ok(kThing42 + shape + "</ThingSaveData></W>", map_of({{ThingText{"42", "CustomName"}, value}}));
      EXPECT_EQ(read_back(result.bytes, "CustomName"), value);
      // Neither kThing42 nor the shapes contain a carriage return, so one found here could only be
      // the value's own, written raw instead of as a reference.
      EXPECT_EQ(result.bytes.find('\r'), std::string::npos);
      // The edit must count as taken even when the new value is empty or the element had no text
      // before.
      EXPECT_TRUE(result.unmatched.empty());
    }
  }
}

// Which targets of a map no element took.
struct UnmatchedCase {
  std::string name;
  std::string input;
  EditMap map;
  // Compared in order, so a row with several entries must list them as the map iterates, such as
  // the thing text before the nested text in MissingChildAndLeaf.
  std::vector<EditTarget> unmatched;
};

class XmlRewriteUnmatched : public ::testing::TestWithParam<UnmatchedCase> {};

TEST_P(XmlRewriteUnmatched, ListsTheTargetsNoElementTook) {
  const UnmatchedCase& c = GetParam();
  EXPECT_EQ(rewrite_ok(c.input, c.map).unmatched, c.unmatched);
}

// The atmosphere has no ReferenceId on purpose: RecordWithoutAnId uses it to show that a target
// with an empty id does not match a record that lacks one.
const std::string kRecords =
    "<W><DateTime>1</DateTime><ThingSaveData><ReferenceId>42</ReferenceId><CustomName>a</CustomName>"
    "<WorldPosition><x>1</x></WorldPosition></ThingSaveData>"
    "<AtmosphereSaveData><Oxygen>1</Oxygen></AtmosphereSaveData></W>";

// A target is listed when no text was written for it, not merely when its element is absent.
// WorldPosition of thing 42 exists but has a child, so it is reported, and so is a CustomName that
// stands before its ReferenceId. In TimeNotInTheFile the DateTime target is taken and only
// DaysPast remains.
const std::vector<UnmatchedCase> kUnmatchedCases = {
    {"AllMatched", kRecords,
     map_of({{ThingText{"42", "CustomName"}, "b"}, {NestedText{"42", "WorldPosition", "x"}, "2"},
             {WorldTime{"DateTime"}, "3"}}),
     {}},
    {"MissingReferenceId", kRecords, map_of({{ThingText{"43", "CustomName"}, "b"}, {ThingText{"42", "CustomName"}, "c"}}),
     {ThingText{"43", "CustomName"}}},
    {"MissingChildAndLeaf", kRecords,
     map_of({{ThingText{"42", "Health"}, "1"}, {NestedText{"42", "WorldPosition", "w"}, "1"}}),
     {ThingText{"42", "Health"}, NestedText{"42", "WorldPosition", "w"}}},
    {"RecordWithoutAnId", kRecords, map_of({{AtmosphereText{"", "Oxygen"}, "2"}}), {AtmosphereText{"", "Oxygen"}}},
    {"ElementWithChildren", kRecords, map_of({{ThingText{"42", "WorldPosition"}, "2"}}),
     {ThingText{"42", "WorldPosition"}}},
    {"TimeNotInTheFile", kRecords, map_of({{WorldTime{"DaysPast"}, "2"}, {WorldTime{"DateTime"}, "2"}}),
     {WorldTime{"DaysPast"}}},
    {"IdReadAfterTheChild", "<ThingSaveData><CustomName>a</CustomName><ReferenceId>42</ReferenceId></ThingSaveData>",
     map_of({{ThingText{"42", "CustomName"}, "b"}}), {ThingText{"42", "CustomName"}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, XmlRewriteUnmatched, ::testing::ValuesIn(kUnmatchedCases),
                         [](const auto& info) { return info.param.name; });

// --- Failures ---------------------------------------------------------------

struct FailureCase {
  std::string name;
  std::string input;
  EditMap map;
  std::string expected;  // empty: the tokenizer's own message for the input
};

class XmlRewriteFailures : public ::testing::TestWithParam<FailureCase> {};

// Calls the rewrite directly, since rewrite_ok treats a failure as a test error. Both ways must
// give the same message, so reading in pieces may change neither the wording nor the byte position
// it names.
TEST_P(XmlRewriteFailures, EndTheRewriteWithTheReason) {
  const FailureCase& c = GetParam();
  auto result = rewrite_xml_entry(c.input, c.map);
  ASSERT_FALSE(result.has_value());
  const std::string expected = c.expected.empty() ? tokenizer_error(c.input) : c.expected;
  EXPECT_EQ(result.error().message, expected);
  for (const StreamShape& shape : kStreamShapes) {
    SCOPED_TRACE(shape.name);
    auto streamed = rewrite_streamed(c.input, c.map, shape);
    // Unlike the loop in rewrite_ok, this leaves the test at the first shape that does not fail,
    // because there is no error to read below.
    ASSERT_FALSE(streamed.has_value());
    EXPECT_EQ(streamed.error().message, expected);
  }
}

// Not empty, because the rewrite does not parse its input for an empty map and the malformed rows
// would then succeed. No row's input has a thing 42, so the failures do not depend on a match.
const EditMap kSomeEdit = map_of({{ThingText{"42", "CustomName"}, "x"}});

// Byte positions count from zero at the start of the input and point at the name, not at its
// bracket. In the first name row <a> takes bytes 0 to 2 and the next < is byte 3, so the name
// starts at byte 4. The ReferenceId rows get their text by decoding the same content here, so they
// follow the wording of unescape.
const std::vector<FailureCase> kFailureCases = {
    {"MismatchedEndTag", "<a><b></c></a>", kSomeEdit, ""},
    {"EndTagWithNothingOpen", "<a/></a>", kSomeEdit, ""},
    {"InputEndsInsideATag", "<a><b x='1'", kSomeEdit, ""},
    {"UnclosedQuote", "<a x=\"1></a>", kSomeEdit, ""},
    {"ElementNameNotUtf8", "<a><b\xC3\x28/></a>", kSomeEdit, "element name at byte 4 is not valid UTF-8"},
    {"StartTagNameNotUtf8", "<\xFF></\xFF>", kSomeEdit, "element name at byte 1 is not valid UTF-8"},
    // Every ReferenceId is decoded, even in records that no edit concerns.
    {"ReferenceIdWithUnknownEntity",
     "<W><ThingSaveData><ReferenceId>1&nbsp;</ReferenceId></ThingSaveData></W>", kSomeEdit,
     xml::to_string(xml::unescape("1&nbsp;").error())},
    {"ReferenceIdOutsideARecordNotUtf8", "<W><ReferenceId>\xFF</ReferenceId></W>", kSomeEdit,
     xml::to_string(xml::unescape("\xFF").error())},
    {"ReferenceIdWithBadCharacterReference", "<W><ThingSaveData><ReferenceId>&#0;</ReferenceId></ThingSaveData></W>",
     kSomeEdit, xml::to_string(xml::unescape("&#0;").error())},
};

INSTANTIATE_TEST_SUITE_P(Cases, XmlRewriteFailures, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return info.param.name; });

// Values that XML 1.0 has no way to hold are refused before anything is read.
struct ValueCase {
  std::string name;
  std::string value;
  std::string problem;  // empty: accepted
};

// An accepted value must not only pass but also read back unchanged, while a refused one must name
// both the target and the problem.
class XmlRewriteValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(XmlRewriteValues, RefusesCharactersXmlCannotHold) {
  const ValueCase& c = GetParam();
  const std::string input = kThing42 + "<CustomName>old</CustomName></ThingSaveData></W>";
  auto result = rewrite_xml_entry(input, map_of({{ThingText{"42", "CustomName"}, c.value}}));
  if (c.problem.empty()) {
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(read_back(result->bytes, "CustomName"), c.value);
  } else {
    ASSERT_FALSE(result.has_value());
    // The part before the problem uses the same words as describe_edit_target, here "CustomName of
    // thing 42", so a change to that wording shows up here too.
    EXPECT_EQ(result.error().message, "new text for CustomName of thing 42 " + c.problem);
  }
}

const std::vector<ValueCase> kValueCases = {
    {"Nul", std::string("a\0b", 3), "holds U+0000, which XML 1.0 cannot hold"},
    {"StartOfHeading", "a\x01", "holds U+0001, which XML 1.0 cannot hold"},
    {"Escape", "\x1B[0m", "holds U+001B, which XML 1.0 cannot hold"},
    {"VerticalTab", "a\vb", "holds U+000B, which XML 1.0 cannot hold"},
    {"NonCharacterFffe", "a\xEF\xBF\xBE", "holds U+FFFE, which XML 1.0 cannot hold"},
    {"NonCharacterFfff", "\xEF\xBF\xBF", "holds U+FFFF, which XML 1.0 cannot hold"},
    {"TruncatedSequence", "caf\xC3", "is not valid UTF-8"},
    {"Surrogate", "\xED\xA0\x80", "is not valid UTF-8"},
    {"Overlong", "\xC0\xAF", "is not valid UTF-8"},
    {"TabAndLineBreaks", "a\tb\nc\rd\r\ne\r", ""},
    {"ReplacementCharacter", "\xEF\xBF\xBD", ""},
    {"LastBmpBeforeNonCharacters", "\xEF\xBF\xBC", ""},
    {"C1Control", "\xC2\x85", ""},
    {"SupplementaryPlane", "\xF0\x9F\x9A\x80", ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, XmlRewriteValues, ::testing::ValuesIn(kValueCases),
                         [](const auto& info) { return info.param.name; });

TEST(XmlRewriteValues, RefusedEvenWhenNothingMatchesAndBeforeReading) {
  // The XML here is malformed too: the value is checked first.
  auto result = rewrite_xml_entry("<a></b>", map_of({{NestedText{"9", "P", "x"}, "\x02"}}));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "new text for P/x of thing 9 holds U+0002, which XML 1.0 cannot hold");
}

TEST(EditTargetDescription, NamesEachKind) {
  const struct {
    std::string name;
    EditTarget target;
    std::string expected;
  } rows[] = {
      {"World", WorldTime{"DateTime"}, "DateTime of world.xml"},
      {"Meta", MetaTime{"DaysPast"}, "DaysPast of world_meta.xml"},
      {"Thing", ThingText{"42", "CustomName"}, "CustomName of thing 42"},
      {"Nested", NestedText{"42", "WorldPosition", "x"}, "WorldPosition/x of thing 42"},
      {"Atmosphere", AtmosphereText{"7", "Oxygen"}, "Oxygen of atmosphere 7"},
      {"InvalidBytesShownLossily", ThingText{"\xFF", "A"}, "A of thing \xEF\xBF\xBD"},
  };
  // The id in the last row is a single byte that is not valid UTF-8. It is described as one
  // replacement character, which keeps a message built from the description valid UTF-8.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(describe_edit_target(row.target), row.expected);
  }
}

TEST(EditTargetMap, KeysDifferInEveryFieldAndKind) {
  // Same strings under different kinds or fields are different targets.
  EditMap map;
  map[ThingText{"1", "A"}] = "thing";
  map[AtmosphereText{"1", "A"}] = "atmosphere";
  // With an empty leaf this target has the same strings as the thing text above, so only its kind
  // keeps the two apart.
  map[NestedText{"1", "A", ""}] = "nested";
  map[WorldTime{"DateTime"}] = "world";
  map[MetaTime{"DateTime"}] = "meta";
  map[ThingText{"1", "A"}] = "thing again";
  // Six assignments leave five entries, because the last one names the first target again and
  // replaces its text.
  EXPECT_EQ(map.size(), 5u);
  EXPECT_EQ(map.at(ThingText{"1", "A"}), "thing again");
  // The lookup takes a key of kind, id, child and leaf instead of a target, with the leaf left
  // empty for kinds that have none. It finds the atmosphere although a thing text has the same id
  // and child.
  EXPECT_EQ(map.find(EditTargetKey{EditTargetKind::AtmosphereText, "1", "A", {}})->second, "atmosphere");
  EXPECT_EQ(map.find(EditTargetKey{EditTargetKind::ThingText, "1", "B", {}}), map.end());
}

}  // namespace
}  // namespace stationeers
