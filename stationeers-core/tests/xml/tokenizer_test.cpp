/*
 * Checks the pull tokenizer for XML and the iterator that reads a tag's attributes. Most tests
 * call `next()` until the end of input or an error, turn the events into one string and compare it
 * with a literal. Others look at the slices directly: where they lie in the input, and whether
 * they are enough to write the same bytes again. The case tables are used twice, first against
 * literal expectations and later to compare a tokenizer fed in small pieces with one given the
 * whole input. An event is used up or copied before the following `next()`, and attribute lists
 * are judged only when an iterator walks them.
 */
#include "stationeers/xml/tokenizer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "stationeers/read_limits.hpp"
#include "stationeers/xml/text.hpp"
#include "support/piece_source.hpp"

namespace stationeers::xml {
namespace {

// One event in a compact form that shows its kind and the slice a reader uses.
std::string render(const Event& event) {
  const std::string content(event.content);
  // End tags are shown by `name` and the other tags by `content`, so white space before '>' is
  // visible for "<b />" but not for "</b >".
  switch (event.kind) {
    case EventKind::StartTag:
      return "<" + content + ">";
    case EventKind::EndTag:
      return "</" + std::string(event.name) + ">";
    case EventKind::EmptyElement:
      return "<" + content + "/>";
    case EventKind::Text:
      return "T'" + content + "'";
    case EventKind::CData:
      return "CDATA'" + content + "'";
    case EventKind::Comment:
      return "COMMENT'" + content + "'";
    case EventKind::Declaration:
      return "DECL'" + content + "'";
    case EventKind::ProcessingInstruction:
      return "PI'" + content + "'";
    case EventKind::DocType:
      return "DOCTYPE'" + content + "'";
    case EventKind::EndOfInput:
      // A visible mark for the end lets the tables prove that a pass finished and did not merely
      // stop delivering.
      return "$";
    case EventKind::Error:
      return "ERROR";
  }
  return "?";
}

// What a finished pass leaves behind, copied into strings so that it outlives the tokenizer.
// `error` stays empty unless the last event is an error.
struct Pass {
  std::string events;  // rendered, separated by spaces
  std::string error;
};

// Collects events up to and including the final one. The input has to stay alive only for the
// duration of the call, since the result owns its text.
Pass run(std::string_view input, bool trim) {
  Tokenizer tokenizer(input, TokenizerOptions{.trim_text = trim});
  Pass pass;
  for (;;) {
    const Event& event = tokenizer.next();
    if (!pass.events.empty()) pass.events += ' ';
    pass.events += render(event);
    if (event.kind == EventKind::Error) pass.error = tokenizer.error_message();
    // The stop is needed because `next()` goes on returning the same final kind for as long as it
    // is called.
    if (event.kind == EventKind::EndOfInput || event.kind == EventKind::Error) break;
  }
  return pass;
}

// `input` is a std::string and `trim` selects the tokenizer option. `events` is the whole rendered
// pass, so a missing, extra or reordered event changes the comparison.
struct EventCase {
  const char* name;
  std::string input;
  bool trim;
  const char* events;
};

void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

class TokenizerEvents : public ::testing::TestWithParam<EventCase> {};

TEST_P(TokenizerEvents, DeliversTheEventsInOrder) {
  const EventCase& c = GetParam();
  const Pass pass = run(c.input, c.trim);
  EXPECT_EQ(pass.events, c.events);
  // A failing pass would already show ERROR in the events; this check adds the message to the
  // output, which says why.
  EXPECT_EQ(pass.error, "");
}

// With trimming on, a run made only of white space yields no event, while white space inside a run
// stays. Comments and CDATA sections end a text run, so "abc<!--x-->def" gives two texts. A '>' or
// '/' inside quotes does not end a tag, and the brackets of a DOCTYPE subset may hold complete
// declarations. References arrive still escaped. Elements left open at the end of input are no
// error, so a reader that cares has to look at the depth.
const EventCase kEventCases[] = {
    {"EveryKind",
     "<?xml version=\"1.0\" encoding=\"utf-8\"?><!DOCTYPE WorldData><?pi data?>"
     "<WorldData><!-- note --><a>x</a><![CDATA[<raw>]]><b/></WorldData>",
     true,
     "DECL'xml version=\"1.0\" encoding=\"utf-8\"' DOCTYPE'WorldData' PI'pi data' <WorldData> "
     "COMMENT' note ' <a> T'x' </a> CDATA'<raw>' <b/> </WorldData> $"},
    {"TrimDropsWhiteSpaceRuns", "<a>\n  <b>  5  </b>\r\n\t</a>\n", true, "<a> <b> T'5' </b> </a> $"},
    {"TrimOffKeepsEveryRun", "<a>\n  <b>  5  </b>\r\n\t</a>\n", false,
     "<a> T'\n  ' <b> T'  5  ' </b> T'\r\n\t' </a> T'\n' $"},
    {"TrimKeepsInnerWhiteSpace", "<a> x \n y </a>", true, "<a> T'x \n y' </a> $"},
    {"TrimLeavesOtherSpaceCharacters", "<a>\v\xC2\xA0x</a>", true, "<a> T'\v\xC2\xA0x' </a> $"},
    {"CommentSplitsTextRun", "<a>abc<!--x-->def</a>", true, "<a> T'abc' COMMENT'x' T'def' </a> $"},
    {"CDataIsNotText", "<a>abc<![CDATA[def]]></a>", true, "<a> T'abc' CDATA'def' </a> $"},
    {"ReferencesStayEscapedInEvents", "<a>&lt;b&gt;</a>", true, "<a> T'&lt;b&gt;' </a> $"},
    {"GreaterThanInsideQuotedValue", "<a b=\"x>y\" c='>'>t</a>", true,
     "<a b=\"x>y\" c='>'> T't' </a> $"},
    {"OtherQuoteInsideValue", "<a b=\"it's\" c='say \"hi\"'/>", true, "<a b=\"it's\" c='say \"hi\"'/> $"},
    {"SlashInsideQuotedValueKeepsStartTag", "<a b='/'>t</a>", true, "<a b='/'> T't' </a> $"},
    {"SelfClosingForms", "<r><a/><b /><c d='1'/><e\n/></r>", true, "<r> <a/> <b /> <c d='1'/> <e\n/> </r> $"},
    {"NamesAreRawBytes", "<xsi:Thing><\xC3\xA9l\xC3\xA8ve/></xsi:Thing>", true,
     "<xsi:Thing> <\xC3\xA9l\xC3\xA8ve/> </xsi:Thing> $"},
    {"EndTagWithWhiteSpaceBeforeGreaterThan", "<a><b>x</b \n\t></a  >", true, "<a> <b> T'x' </b> </a> $"},
    {"TextHoldsGreaterThanAndCDataEnd", "<a>1 > 0 ]]> x</a>", true, "<a> T'1 > 0 ]]> x' </a> $"},
    {"CommentContentIsNotExamined", "<a><!-- a -- b > c --></a>", true, "<a> COMMENT' a -- b > c ' </a> $"},
    {"EmptyComment", "<a><!----></a>", true, "<a> COMMENT'' </a> $"},
    {"DeclarationNeedsXmlAsWholeTarget", "<?xml?><?xml-stylesheet href='s'?><?xmlx?><r/>", true,
     "DECL'xml' PI'xml-stylesheet href='s'' PI'xmlx' <r/> $"},
    {"DocTypeInternalSubset", "<!DOCTYPE r [<!ENTITY e 'a>b'><!ELEMENT r ANY>]><r/>", true,
     "DOCTYPE'r [<!ENTITY e 'a>b'><!ELEMENT r ANY>]' <r/> $"},
    {"DocTypeKeywordInAnyCase", "<!doctype html><html/>", true, "DOCTYPE'html' <html/> $"},
    {"TextOutsideTheRoot", "lead<r/>tail", true, "T'lead' <r/> T'tail' $"},
    {"EmptyInput", "", true, "$"},
    {"OnlyWhiteSpace", " \n ", true, "$"},
    {"OnlyWhiteSpaceUntrimmed", " \n ", false, "T' \n ' $"},
    {"UnclosedElementsAtEndAreNoError", "<a><b>x", true, "<a> <b> T'x' $"},
};

INSTANTIATE_TEST_SUITE_P(Cases, TokenizerEvents, ::testing::ValuesIn(kEventCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Expected outcome of an input that fails: the events delivered before the fault remain valid and
// are compared as well as the message.
struct ErrorCase {
  const char* name;
  std::string input;
  const char* events;  // up to and including the error
  const char* message;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class TokenizerErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(TokenizerErrors, EndThePassWithTheReadersDescription) {
  const ErrorCase& c = GetParam();
  const Pass pass = run(c.input, true);
  EXPECT_EQ(pass.events, c.events);
  EXPECT_EQ(pass.error, c.message);
}

// The offset points at the '<' that opens the faulty construct, except where one character is to
// blame. In "<a><b><c></c></a>" the wrong end tag starts after 3+3+3+4 bytes, hence 13. An
// unclosed quote is reported at the quote itself, byte 5 of "<a b=\"x>text</a>", and a bad
// character after a tag name at that character. In the last row the event keeps the raw byte FF,
// while the message replaces it with U+FFFD to stay valid UTF-8.
const ErrorCase kErrorCases[] = {
    {"EndTagDoesNotMatch", "<a></b>", "<a> ERROR",
     "end tag </b> does not match the open element <a> at byte 3"},
    {"EndTagDoesNotMatchDeeper", "<a><b><c></c></a>", "<a> <b> <c> </c> ERROR",
     "end tag </a> does not match the open element <b> at byte 13"},
    {"EndTagLongerThanOpenName", "<a></ab>", "<a> ERROR",
     "end tag </ab> does not match the open element <a> at byte 3"},
    {"EndTagIsCaseSensitive", "<a></A>", "<a> ERROR",
     "end tag </A> does not match the open element <a> at byte 3"},
    {"EndTagWithNothingOpen", "</a>", "ERROR", "end tag </a> with no open element at byte 0"},
    {"EndTagAfterTheRoot", "<a></a></a>", "<a> </a> ERROR", "end tag </a> with no open element at byte 7"},
    {"EndTagWithAttribute", "<a></a b>", "<a> ERROR", "malformed end tag at byte 3"},
    {"EndTagWithoutName", "<a></>", "<a> ERROR", "malformed end tag at byte 3"},
    {"EndTagWithSpaceBeforeName", "<a></ a>", "<a> ERROR", "malformed end tag at byte 3"},
    {"UnclosedQuote", "<a b=\"x>text</a>", "ERROR", "unclosed quote in the tag <a> at byte 5"},
    {"TagWithoutName", "<a>< b></a>", "<a> ERROR", "tag without a name at byte 3"},
    {"EmptyTag", "<>", "ERROR", "tag without a name at byte 0"},
    {"EqualsAfterName", "<a=b>", "ERROR", "unexpected '=' after the tag name <a> at byte 2"},
    {"QuoteAfterName", "<a\"b\">", "ERROR", "unexpected '\"' after the tag name <a> at byte 2"},
    {"LessThanAfterName", "<r><a<b></r>", "<r> ERROR", "unexpected '<' after the tag name <a> at byte 5"},
    {"StrayLessThanInText", "<a>1 < 2</a>", "<a> T'1' ERROR", "tag without a name at byte 5"},
    {"UnknownMarkup", "<r><!ELEMENT r ANY></r>", "<r> ERROR", "unknown markup after '<!' at byte 3"},
    {"EndsAfterLessThan", "<r><", "<r> ERROR", "input ends inside a tag at byte 3"},
    {"EndsInsideName", "<r><ab", "<r> ERROR", "input ends inside a tag at byte 3"},
    {"EndsInsideAttributes", "<r><a b='1'", "<r> ERROR", "input ends inside the tag <a> at byte 3"},
    {"EndsInsideEndTag", "<r></r", "<r> ERROR", "input ends inside an end tag at byte 3"},
    {"EndsInsideComment", "<r><!-- x -", "<r> ERROR", "input ends inside a comment at byte 3"},
    {"EndsInsideCData", "<r><![CDATA[x]]", "<r> ERROR", "input ends inside a CDATA section at byte 3"},
    {"EndsInsideInstruction", "<?xml version='1.0'", "ERROR",
     "input ends inside a processing instruction at byte 0"},
    {"EndsInsideDocType", "<!DOCTYPE r [<!ENTITY e 'x'>", "ERROR", "input ends inside the DOCTYPE at byte 0"},
    {"EndsInsideBangKeyword", "<r><!DOC", "<r> ERROR", "input ends inside markup at byte 3"},
    {"ErrorNamesAreValidUtf8", "<a\xFF></b>", "<a\xFF> ERROR",
     "end tag </b> does not match the open element <a\xEF\xBF\xBD> at byte 4"},
};

INSTANTIATE_TEST_SUITE_P(Cases, TokenizerErrors, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The input goes on with well-formed markup after the wrong end tag, so a tokenizer that resumed
// would deliver "<c>" here instead of repeating the error.
TEST(TokenizerErrors, FirstErrorIsFinal) {
  Tokenizer tokenizer("<a></b><c>text</c>");
  ASSERT_EQ(tokenizer.next().kind, EventKind::StartTag);
  const Event& error = tokenizer.next();
  ASSERT_EQ(error.kind, EventKind::Error);
  // The offset is that of the end tag's '<', right after the three bytes of "<a>".
  EXPECT_EQ(error.offset, 3u);
  // Copied before the loop, so that the later messages are compared with the first one and not
  // with themselves.
  const std::string message = tokenizer.error_message();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(tokenizer.next().kind, EventKind::Error);
    EXPECT_EQ(tokenizer.error_message(), message);
  }
}

// A reader may ask again after the end. The answer stays the same, with the offset at the input's
// length, 4, and an empty slice.
TEST(TokenizerEndOfInput, RepeatsAtTheEnd) {
  Tokenizer tokenizer("<a/>");
  ASSERT_EQ(tokenizer.next().kind, EventKind::EmptyElement);
  for (int i = 0; i < 3; ++i) {
    const Event& event = tokenizer.next();
    EXPECT_EQ(event.kind, EventKind::EndOfInput);
    EXPECT_EQ(event.offset, 4u);
    EXPECT_TRUE(event.raw.empty());
  }
}

// A document with every kind of event, odd spacing and both trims' concerns,
// for the byte-preservation checks below.
const std::string kMixedDocument =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
    "<!DOCTYPE  WorldData [<!ENTITY x 'a>b'>]>\n"
    "<WorldData xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
    "  <!-- things -->\n"
    "  <ThingSaveData xsi:type=\"DynamicThingSaveData\"  a = 'x > y' >\n"
    "    <ReferenceId> 42 </ReferenceId>\n"
    "    <CustomName>a &amp; b<![CDATA[ c ]]>d<?pi x?>e</CustomName>\n"
    "    <Empty/><Spaced  />\n"
    "  </ThingSaveData >\n"
    "</WorldData>\n"
    "trailing text";

// Trimming has to be off: with it on, runs of pure white space produce no event and would leave
// gaps in the rebuilt text.
TEST(TokenizerRawSpans, UntrimmedRawSlicesRebuildTheInput) {
  // The second round puts a byte order mark in front. The mark belongs to no event, so offsets
  // start at 3 and the rebuilt text equals the document without it.
  for (const std::string& input : {kMixedDocument, "\xEF\xBB\xBF" + kMixedDocument}) {
    SCOPED_TRACE(input.size());
    Tokenizer tokenizer(input, TokenizerOptions{.trim_text = false});
    std::string rebuilt;
    std::size_t expected_offset = input.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    for (;;) {
      const Event& event = tokenizer.next();
      ASSERT_NE(event.kind, EventKind::Error) << tokenizer.error_message();
      // Every slice lies in the input at its offset, and the events tile it.
      EXPECT_EQ(event.offset, expected_offset);
      // Comparing addresses, not only bytes, shows that a tokenizer over a whole input hands out
      // views into that input and no copies. The input must therefore outlive the events.
      EXPECT_EQ(event.raw.data(), input.data() + event.offset);
      expected_offset += event.raw.size();
      rebuilt += event.raw;
      // The break comes after the checks, so the end event is tested too: its offset must equal
      // the length of the input.
      if (event.kind == EventKind::EndOfInput) break;
    }
    EXPECT_EQ(rebuilt, kMixedDocument);
  }
}

// Shows which fields a writer needs for each kind of event. Fixed delimiters around `content` give
// back the raw bytes, apart from end tags and the DOCTYPE, which are handled separately below.
TEST(TokenizerRawSpans, ContentRebuildsEachEventAsTheRewriteWritesIt) {
  Tokenizer tokenizer(kMixedDocument, TokenizerOptions{.trim_text = false});
  for (;;) {
    const Event& event = tokenizer.next();
    ASSERT_NE(event.kind, EventKind::Error) << tokenizer.error_message();
    if (event.kind == EventKind::EndOfInput) break;
    const std::string content(event.content);
    std::string written;
    switch (event.kind) {
      case EventKind::StartTag:
        written = "<" + content + ">";
        // `attributes` starts directly behind the name and includes the white space before the
        // first attribute, so the two slices joined are exactly the content.
        EXPECT_EQ(std::string(event.name) + std::string(event.attributes), content);
        break;
      case EventKind::EmptyElement:
        written = "<" + content + "/>";
        EXPECT_EQ(std::string(event.name) + std::string(event.attributes), content);
        break;
      case EventKind::EndTag:
        // The one place where the rewrite drops bytes: white space before ">".
        written = "</" + std::string(event.name) + ">";
        // Takes the '>' off the raw slice, trims what is left and puts the '>' back. For
        // "</ThingSaveData >" that removes one space.
        EXPECT_EQ(std::string(trim_xml_space(event.raw.substr(0, event.raw.size() - 1))) + ">",
                  written);
        // Skips the comparison after the switch, which would fail for an end tag with white space
        // before its '>'.
        continue;
      case EventKind::Text:
        written = content;
        break;
      case EventKind::CData:
        written = "<![CDATA[" + content + "]]>";
        break;
      case EventKind::Comment:
        written = "<!--" + content + "-->";
        break;
      case EventKind::Declaration:
      case EventKind::ProcessingInstruction:
        written = "<?" + content + "?>";
        break;
      case EventKind::DocType:
        // The document has two spaces after the keyword and `content` starts behind them, so the
        // raw bytes cannot be rebuilt from it. The content is compared with a literal instead.
        EXPECT_EQ(content, "WorldData [<!ENTITY x 'a>b'>]");
        continue;
      // Neither kind gets this far, since the loop leaves on both before the switch.
      case EventKind::EndOfInput:
      case EventKind::Error:
        break;
    }
    EXPECT_EQ(written, event.raw);
  }
}

// Trimming narrows `content` only. `raw` still covers the whole run and `offset` is the start of
// that run, 3, and not the position of the "5", which is byte 5. Built without options, the
// tokenizer trims.
TEST(TokenizerRawSpans, TrimmedTextKeepsTheWholeRunAsRaw) {
  const std::string input = "<a>  5  </a>";
  Tokenizer tokenizer(input);
  ASSERT_EQ(tokenizer.next().kind, EventKind::StartTag);
  const Event& text = tokenizer.next();
  ASSERT_EQ(text.kind, EventKind::Text);
  EXPECT_EQ(text.content, "5");
  EXPECT_EQ(text.raw, "  5  ");
  EXPECT_EQ(text.offset, 3u);

  Tokenizer untrimmed(input, TokenizerOptions{.trim_text = false});
  ASSERT_EQ(untrimmed.next().kind, EventKind::StartTag);
  EXPECT_EQ(untrimmed.next().content, "  5  ");
}

// The three bytes EF BB BF are dropped only as the very first bytes of the input. Even one space
// in front of them makes them ordinary text.
TEST(TokenizerByteOrderMark, IsSkippedOnlyAtTheStart) {
  const Pass with_mark = run("\xEF\xBB\xBF<a>x</a>", true);
  EXPECT_EQ(with_mark.events, "<a> T'x' </a> $");
  // Without trimming, nothing of the mark reaches a text event either.
  EXPECT_EQ(run("\xEF\xBB\xBF<a/>", false).events, "<a/> $");
  // An input that is nothing but the mark counts as empty, with no text event even when trimming
  // is off.
  EXPECT_EQ(run("\xEF\xBB\xBF", false).events, "$");
  // Elsewhere the bytes are content.
  EXPECT_EQ(run("<a>\xEF\xBB\xBFx</a>", true).events, "<a> T'\xEF\xBB\xBFx' </a> $");
  EXPECT_EQ(run(" \xEF\xBB\xBF<a/>", false).events, "T' \xEF\xBB\xBF' <a/> $");
}

// The depth is read after the event: a start tag already counts itself, an end tag no longer
// counts the element it closes, and an empty element leaves the number unchanged.
TEST(TokenizerDepth, CountsOpenElements) {
  Tokenizer tokenizer("<a><b/><c>x</c></a>");
  const std::pair<EventKind, std::size_t> expected[] = {
      {EventKind::StartTag, 1}, {EventKind::EmptyElement, 1}, {EventKind::StartTag, 2},
      {EventKind::Text, 2},     {EventKind::EndTag, 1},       {EventKind::EndTag, 0},
      {EventKind::EndOfInput, 0}};
  for (const auto& [kind, depth] : expected) {
    EXPECT_EQ(tokenizer.next().kind, kind);
    EXPECT_EQ(tokenizer.depth(), depth);
  }
}

// Each open element holds a slot, so their number is bounded: as deep as the
// limit reads, one deeper is an error at the start tag that passes it.
TEST(TokenizerDepth, NestingBeyondTheLimitIsAnError) {
  // The expected message below spells the limit out as 100000, so a change of the constant needs a
  // change of that text as well.
  constexpr std::size_t kLimit = detail::read_limits::kXmlDepth;
  for (const std::size_t depth : {kLimit, kLimit + 1}) {
    SCOPED_TRACE(depth);
    std::string input;
    for (std::size_t i = 0; i < depth; ++i) input += "<a>";
    Tokenizer tokenizer(input);
    // A pointer is used because the loop has to move on to each new event, and a reference cannot
    // be bound again.
    const Event* event = &tokenizer.next();
    while (event->kind == EventKind::StartTag) event = &tokenizer.next();
    if (depth == kLimit) {
      // At exactly the limit the pass ends normally with all elements still open, so the depth
      // equals the number of start tags.
      EXPECT_EQ(event->kind, EventKind::EndOfInput) << tokenizer.error_message();
      EXPECT_EQ(tokenizer.depth(), depth);
    } else {
      // Each "<a>" takes three bytes, so the first tag past the limit begins at 3 * kLimit, which
      // is byte 300000.
      EXPECT_EQ(event->kind, EventKind::Error);
      EXPECT_EQ(tokenizer.error_message(),
                "elements nested deeper than 100000 levels at byte " + std::to_string(3 * kLimit));
    }
  }
}

// Each level has a name of its own, so an end tag matches only if the right name comes off the
// stack. A single repeated name would hide a mix-up between levels.
TEST(TokenizerDepth, DeepNestingMatchesEveryEndTag) {
  constexpr int kDepth = 5000;
  std::string input;
  for (int i = 0; i < kDepth; ++i) input += "<e" + std::to_string(i) + ">";
  input += "x";
  for (int i = kDepth - 1; i >= 0; --i) input += "</e" + std::to_string(i) + ">";
  Tokenizer tokenizer(input);
  std::size_t ends = 0;
  std::size_t deepest = 0;
  for (;;) {
    const Event& event = tokenizer.next();
    ASSERT_NE(event.kind, EventKind::Error) << tokenizer.error_message();
    if (event.kind == EventKind::EndOfInput) break;
    if (event.kind == EventKind::EndTag) ++ends;
    // The depth rises and falls during the pass, so the maximum has to be kept along the way; at
    // the end it is back at 0.
    deepest = std::max(deepest, tokenizer.depth());
  }
  EXPECT_EQ(ends, std::size_t{kDepth});
  EXPECT_EQ(deepest, std::size_t{kDepth});

  // A mismatch deep down is still found after the stack has grown.
  input.replace(input.rfind("</e0>"), 5, "</ex>");
  const Pass pass = run(input, true);
  EXPECT_EQ(pass.error, "end tag </ex> does not match the open element <e0> at byte " +
                            std::to_string(input.size() - 5));
}

// The scans look at sixteen bytes at a time; names, indentation and values of
// every length around that width must come out whole.
TEST(TokenizerScanWidths, NamesSpaceAndTextOfEveryLength) {
  // Lengths from 1 to 40 pass both 16 and 32, so a scan is tried with its end just before, on and
  // just after a block boundary.
  for (std::size_t length = 1; length <= 40; ++length) {
    SCOPED_TRACE(length);
    // The tail of 0 to 6 letters shifts where the name ends in relation to its first part. For
    // length 3 the name is "NNN-1zzz".
    const std::string name = std::string(length, 'N') + "-1" + std::string(length % 7, 'z');
    const std::string space(length, length % 2 ? ' ' : '\n');
    // The space inside the value must survive trimming, so a trim that cut at the first white
    // space would be noticed.
    const std::string value = std::string(length, 'v') + " " + std::to_string(length);
    const std::string input = "<" + name + ">" + space + value + space + "</" + name + ">" + space +
                              "<e" + std::to_string(length) + "/>";
    const Pass trimmed = run("<r>" + input + "</r>", true);
    EXPECT_EQ(trimmed.events, "<r> <" + name + "> T'" + value + "' </" + name + "> <e" +
                                  std::to_string(length) + "/> </r> $");
    // Without trimming the same input has one more text event: the white space between the end tag
    // and the following empty element.
    const Pass untrimmed = run("<r>" + input + "</r>", false);
    EXPECT_EQ(untrimmed.events, "<r> <" + name + "> T'" + space + value + space + "' </" + name +
                                    "> T'" + space + "' <e" + std::to_string(length) + "/> </r> $");
  }
}

// `expected` holds the pairs delivered before the iterator stops, so a row with an error may still
// list some.
struct AttributeCase {
  const char* name;
  std::string attributes;
  std::vector<std::pair<std::string, std::string>> expected;
  const char* error;  // "" when the list is well formed
};

void PrintTo(const AttributeCase& c, std::ostream* os) { *os << c.name; }

class Attributes : public ::testing::TestWithParam<AttributeCase> {};

// Walks a list the way a reader does: `next` fills the attribute until it returns false, and
// `has_error` then tells a malformed list from one that simply ended.
TEST_P(Attributes, IterateRawInDocumentOrder) {
  const AttributeCase& c = GetParam();
  AttributeIterator it(c.attributes);
  std::vector<std::pair<std::string, std::string>> got;
  Attribute attribute;
  while (it.next(attribute)) got.emplace_back(attribute.name, attribute.value);
  EXPECT_EQ(got, c.expected);
  // The string_view makes this a comparison of characters; two `const char*` would be compared by
  // address.
  EXPECT_EQ(it.has_error(), std::string_view(c.error) != "");
  EXPECT_EQ(it.error_message(), c.error);
  // An iterator that stopped stays stopped.
  EXPECT_FALSE(it.next(attribute));
}

// Builds " a0='0' a1='1'" and so on. With a name in `repeated` one more attribute follows the
// distinct ones, so the duplicate is the last thing the iterator meets; nullptr leaves the list
// well formed.
std::string many_attributes(int count, const char* repeated) {
  std::string out;
  for (int i = 0; i < count; ++i) out += " a" + std::to_string(i) + "='" + std::to_string(i) + "'";
  if (repeated != nullptr) out += std::string(" ") + repeated + "='again'";
  return out;
}

// The pairs that `many_attributes` must produce for the same count, without the repeated one.
std::vector<std::pair<std::string, std::string>> numbered(int count) {
  std::vector<std::pair<std::string, std::string>> out;
  for (int i = 0; i < count; ++i) out.emplace_back("a" + std::to_string(i), std::to_string(i));
  return out;
}

// Pairs in front of the fault are delivered before it is noticed, so a reader has already seen
// them when the error comes up. Values stay raw: neither references nor invalid UTF-8 are touched.
// A repeat is found by exact bytes, so 'a' and 'A' are two names. The lists of twenty check that a
// repeat is still found among many names, whether the first use came early or late.
const AttributeCase kAttributeCases[] = {
    {"None", "", {}, ""},
    {"OnlyWhiteSpace", " \n\t", {}, ""},
    {"PrefixedName", " xsi:type=\"StructureSaveData\"", {{"xsi:type", "StructureSaveData"}}, ""},
    {"BothQuotesAndSpacing",
     "\n  a = \"1\"\tb='two words'  c=''",
     {{"a", "1"}, {"b", "two words"}, {"c", ""}},
     ""},
    {"ValuesAreNotUnescaped", " v=\"&lt;b&gt;\" w='&amp;'", {{"v", "&lt;b&gt;"}, {"w", "&amp;"}}, ""},
    {"ValuesKeepMarkupAndOtherQuote", " v=\"a>b<c'\"", {{"v", "a>b<c'"}}, ""},
    {"InvalidUtf8StaysRaw", " v='\xFF'", {{"v", "\xFF"}}, ""},
    {"NamesAreCaseSensitive", " a='1' A='2'", {{"a", "1"}, {"A", "2"}}, ""},
    {"NameWithoutValue", " a='1' b c='3'", {{"a", "1"}}, "attribute b has no value"},
    {"NameAtTheEnd", " a", {}, "attribute a has no value"},
    {"EqualsWithoutValue", " a=", {}, "the value of attribute a is not in quotes"},
    {"UnquotedValue", " a=1", {}, "the value of attribute a is not in quotes"},
    {"UnclosedValue", " a='1", {}, "the value of attribute a has no closing quote"},
    {"NoName", " ='1'", {}, "attribute without a name"},
    {"RepeatedName", " a='1' b='2' a='3'", {{"a", "1"}, {"b", "2"}}, "attribute a appears twice"},
    {"RepeatedPrefixedName", " xsi:type='A' xsi:type='B'", {{"xsi:type", "A"}}, "attribute xsi:type appears twice"},
    {"ManyDistinct", many_attributes(20, nullptr), numbered(20), ""},
    {"RepeatOfAnEarlyNameAmongMany", many_attributes(20, "a3"), numbered(20), "attribute a3 appears twice"},
    {"RepeatOfALateNameAmongMany", many_attributes(20, "a15"), numbered(20), "attribute a15 appears twice"},
};

INSTANTIATE_TEST_SUITE_P(Cases, Attributes, ::testing::ValuesIn(kAttributeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// After an error `skip_malformed` lets the iteration go on, and the rows fix where it resumes. In
// " ='1' b='2'" only the '=' is passed over, so '1' with its quotes is then read as a name without
// a value. In " a='1 b='2'" the first value runs to the next quote and becomes "1 b=", which
// leaves "2'" as a name.
TEST(Attributes, SkippingMalformedOnesGoesOnWithTheNext) {
  struct Row {
    const char* name;
    std::string attributes;
    std::vector<std::string> seen;  // name=value, or !error
  };
  const Row rows[] = {
      {"repeated name", " a='1' a='2' b='3'", {"a=1", "!attribute a appears twice", "b=3"}},
      {"name without value", " a b='2'", {"!attribute a has no value", "b=2"}},
      {"unquoted value", " a=1 b='2'", {"!the value of attribute a is not in quotes", "b=2"}},
      {"no name", " ='1' b='2'", {"!attribute without a name", "!attribute '1' has no value", "b=2"}},
      {"unclosed quote swallows the rest", " a='1 b='2'", {"a=1 b=", "!attribute 2' has no value"}},
      {"unclosed quote at the end", " b='2' a='1", {"b=2", "!the value of attribute a has no closing quote"}},
      {"every kind in a row", " = a a=b a='1' a='2'",
       {"!attribute without a name", "!attribute a has no value", "!the value of attribute a is not in quotes",
        "a=1", "!attribute a appears twice"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AttributeIterator it(row.attributes);
    std::vector<std::string> seen;
    Attribute attribute;
    // The bound stops the test if skipping ever failed to move forward; the list of results would
    // then differ instead of the loop running on without end.
    for (int guard = 0; guard < 20; ++guard) {
      if (it.next(attribute)) {
        seen.push_back(std::string(attribute.name) + "=" + std::string(attribute.value));
      } else if (it.has_error()) {
        // The message is taken before skipping, while the iterator still stands at the malformed
        // attribute.
        seen.push_back("!" + it.error_message());
        it.skip_malformed();
      } else {
        break;
      }
    }
    EXPECT_EQ(seen, row.seen);
  }
}

// The tokenizer finds the end of a tag without judging its attributes, so these elements arrive as
// normal events. The fault shows up only for a reader that walks the list.
TEST(Attributes, MalformedListsAreNoTokenizerError) {
  const std::string input = "<r><a b c=1 d='x' d='y'/><e f>t</e></r>";
  Tokenizer tokenizer(input);
  std::vector<std::string> errors;
  for (;;) {
    const Event& event = tokenizer.next();
    ASSERT_NE(event.kind, EventKind::Error) << tokenizer.error_message();
    if (event.kind == EventKind::EndOfInput) break;
    if (event.kind != EventKind::StartTag && event.kind != EventKind::EmptyElement) continue;
    AttributeIterator it(event.attributes);
    Attribute attribute;
    // The attributes themselves do not matter here; the loop only drives the iterator to its
    // stopping point. As nothing is skipped, element 'a' reports only the first of its faults.
    while (it.next(attribute)) {
    }
    errors.push_back(std::string(event.name) + ": " + it.error_message());
  }
  EXPECT_EQ(errors, (std::vector<std::string>{"r: ", "a: attribute b has no value", "e: attribute f has no value"}));
}

// The attributes slice of an event goes to the iterator unchanged, with its leading space. Values
// come out without their quotes but still escaped, so unescaping is left to the reader.
TEST(Attributes, EventSlicesFeedTheIterator) {
  Tokenizer tokenizer("<ThingSaveData xsi:type=\"StructureSaveData\" v='&lt;b&gt;'/>");
  const Event& event = tokenizer.next();
  ASSERT_EQ(event.kind, EventKind::EmptyElement);
  EXPECT_EQ(event.name, "ThingSaveData");
  AttributeIterator it(event.attributes);
  Attribute attribute;
  ASSERT_TRUE(it.next(attribute));
  EXPECT_EQ(attribute.name, "xsi:type");
  EXPECT_EQ(attribute.value, "StructureSaveData");
  ASSERT_TRUE(it.next(attribute));
  EXPECT_EQ(attribute.value, "&lt;b&gt;");  // all nine characters
  EXPECT_FALSE(it.next(attribute));
  EXPECT_FALSE(it.has_error());
}

}  // namespace
}  // namespace stationeers::xml

namespace stationeers::xml {
namespace {

using testing::PieceSource;

// Every field of every event, the depth after it and the error text: what a
// reader can see, copied out before the next event.
std::string every_field(Tokenizer& tokenizer) {
  std::string out;
  for (;;) {
    const Event& event = tokenizer.next();
    // The brackets keep neighbouring fields apart, so a byte that moved from one slice to the next
    // changes the string even if the joined text stays the same.
    out += std::to_string(static_cast<int>(event.kind)) + "@" + std::to_string(event.offset) + " raw[" +
           std::string(event.raw) + "] name[" + std::string(event.name) + "] content[" + std::string(event.content) +
           "] attributes[" + std::string(event.attributes) + "] depth " + std::to_string(tokenizer.depth()) + "\n";
    if (event.kind == EventKind::Error) out += "error: " + tokenizer.error_message() + "\n";
    // The return comes after the append, so the final event and any error text are part of the
    // comparison.
    if (event.kind == EventKind::EndOfInput || event.kind == EventKind::Error) return out;
  }
}

// `window` is the size handed to the tokenizer and `piece` the one handed to the source. They vary
// separately because refills may fall differently when one is smaller than the other.
struct StreamShape {
  std::size_t window;
  std::size_t piece;
};

// Tiny windows and pieces put a boundary inside every kind of event, and in
// front of and behind each of its bytes.
constexpr StreamShape kStreamShapes[] = {{1, 1}, {2, 1}, {7, 7}, {7, 3}, {16, 5}, {64, 1}, {4096, 4096}, {4096, 7}};

// The pass over the whole input is the reference. This shows only that both ways of reading agree;
// that the events are right is the job of the tables with literal expectations.
void expect_streamed_like_whole(std::string_view input, bool trim) {
  Tokenizer whole(input, TokenizerOptions{.trim_text = trim});
  const std::string expected = every_field(whole);
  for (const StreamShape& shape : kStreamShapes) {
    SCOPED_TRACE("window " + std::to_string(shape.window) + ", piece " + std::to_string(shape.piece));
    // Each shape gets a source of its own, since a pass reads it to the end. It is declared before
    // the tokenizer and so outlives it.
    PieceSource source(input, shape.piece);
    Tokenizer streamed(source, shape.window, TokenizerOptions{.trim_text = trim});
    EXPECT_EQ(every_field(streamed), expected);
  }
}

// Reuses the event table, so a new row there is also read in all eight shapes without further
// work.
TEST(TokenizerStreamed, EveryEventCaseReadsAsTheWholeInput) {
  for (const EventCase& c : kEventCases) {
    SCOPED_TRACE(c.name);
    expect_streamed_like_whole(c.input, c.trim);
  }
}

// Trimming is on, as in the test with the literal messages. Offsets and names in the messages must
// not depend on where the input was cut.
TEST(TokenizerStreamed, EveryErrorCaseFailsAsTheWholeInput) {
  for (const ErrorCase& c : kErrorCases) {
    SCOPED_TRACE(c.name);
    expect_streamed_like_whole(c.input, true);
  }
}

TEST(TokenizerStreamed, OpenNamesSurviveRefillsAtAnyDepth) {
  // Names of every length open across many refills, then closed by the fast
  // path and by the full scan (a space before ">"); last a mismatch whose
  // text names an element opened long before.
  std::string input = "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<root>";
  std::string closing;
  for (int i = 0; i < 40; ++i) {
    // Names are an 'n' and up to twelve copies of one letter: i = 15 gives "npp". Their lengths
    // repeat every 13 elements, so neighbouring levels differ.
    const std::string name = "n" + std::string(static_cast<std::size_t>(i % 13), 'a' + static_cast<char>(i % 26));
    // Every third element carries an attribute with a '>' inside its quotes, so a piece may end
    // between the quote and a '>' that does not close the tag.
    input += "<" + name + (i % 3 == 0 ? " k=\"v>" + std::to_string(i) + "\"" : "") + ">  text " + std::to_string(i);
    input += "<!-- c -->&amp;<![CDATA[<x>]]>";
    // New end tags go in front of the earlier ones, which puts the innermost first as nesting
    // requires. Even numbers get the space before '>', odd ones do not.
    closing = "</" + name + (i % 2 == 0 ? " >" : ">") + "\n" + closing;
  }
  for (const bool trim : {true, false}) {
    SCOPED_TRACE(trim ? "trimmed" : "untrimmed");
    expect_streamed_like_whole(input + closing + "</root>", trim);
    // Here no end tag comes before the wrong one, so the mismatch is met with the root and all 40
    // elements still open.
    expect_streamed_like_whole(input + "</wrong>", trim);
  }
}

// The text is longer than the largest window, 4096, so it cannot fit in any of them and must still
// arrive as a single event. The window is therefore a starting size and not a limit on an event.
// The second input stops inside the text, where the end of input closes the run.
TEST(TokenizerStreamed, TextLongerThanTheWindowStaysOneRun) {
  const std::string long_text(10'000, 'x');
  for (const bool trim : {true, false}) {
    SCOPED_TRACE(trim ? "trimmed" : "untrimmed");
    expect_streamed_like_whole("<a>  " + long_text + "  </a>   ", trim);
    expect_streamed_like_whole("<a>" + long_text, trim);
  }
}

}  // namespace
}  // namespace stationeers::xml
