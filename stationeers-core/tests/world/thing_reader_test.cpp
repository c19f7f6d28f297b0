/*
 * Checks three parts that read things from world.xml: the classification of field names, the walk
 * over a thing's elements, and the counter of thing types. For the walk, a Recorder feeds
 * tokenizer events into ThingWalk and serves as its sink, writing one line for each callback. A
 * table row then compares the whole list of lines, so the order of callbacks counts as much as
 * their content. The counter is tested by itself, for its ownership of keys, its sort order and
 * its state after the counts are taken.
 */
#include "world/thing_reader.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "stationeers/xml/tokenizer.hpp"
#include "support/world_xml.hpp"
#include "xml/reading_pass.hpp"

namespace stationeers {
namespace {

using detail::ThingField;
using detail::ThingScope;
using testing::element;
using testing::position;
using testing::thing;

// Every name of a thing's fields; any other name is Other.
struct NamedField {
  std::string_view name;
  ThingField field;
};

// Serves both ways: the classification test looks up each name, and name_of turns a field back
// into its name for the recorded lines. A field left out here would show as "None" in those lines.
constexpr NamedField kFieldNames[] = {
    {"ReferenceId", ThingField::ReferenceId},
    {"PrefabName", ThingField::PrefabName},
    {"CustomName", ThingField::CustomName},
    {"ParentReferenceId", ThingField::ParentReferenceId},
    {"ParentSlotId", ThingField::ParentSlotId},
    {"Quantity", ThingField::Quantity},
    {"PipeNetworkId", ThingField::PipeNetworkId},
    {"OwnerSteamId", ThingField::OwnerSteamId},
    {"State", ThingField::State},
    {"SourceCode", ThingField::SourceCode},
    {"Mood", ThingField::Mood},
    {"Hygiene", ThingField::Hygiene},
    {"FoodQuality", ThingField::FoodQuality},
    {"Nutrition", ThingField::Nutrition},
    {"Hydration", ThingField::Hydration},
    {"Oxygenation", ThingField::Oxygenation},
    {"DaysLived", ThingField::DaysLived},
    {"Currency", ThingField::Currency},
    {"PowerStored", ThingField::PowerStored},
    {"HealthCurrent", ThingField::HealthCurrent},
    {"Brute", ThingField::Brute},
    {"Burn", ThingField::Burn},
    {"Oxygen", ThingField::Oxygen},
    {"Starvation", ThingField::Starvation},
    {"Toxic", ThingField::Toxic},
    {"Radiation", ThingField::Radiation},
    {"Stun", ThingField::Stun},
    {"Decay", ThingField::Decay},
};

std::string name_of(ThingField field) {
  for (const NamedField& named : kFieldNames) {
    if (named.field == field) return std::string(named.name);
  }
  // Other has no row of its own because many names map to it; a value that is neither listed nor
  // Other comes out as "None".
  return field == ThingField::Other ? "Other" : "None";
}

TEST(ClassifyThingField, NamesMatchExactly) {
  for (const NamedField& named : kFieldNames) {
    SCOPED_TRACE(named.name);
    EXPECT_EQ(detail::classify_thing_field(named.name), named.field);
    std::string longer(named.name);
    // One letter more must not match, so "State" is a field but "States" is not.
    longer += 's';
    EXPECT_EQ(detail::classify_thing_field(longer), ThingField::Other);
    std::string lower(named.name);
    // Valid because each listed name starts with an ASCII capital: 'R' - 'A' + 'a' is 'r'.
    lower[0] = static_cast<char>(lower[0] - 'A' + 'a');
    EXPECT_EQ(detail::classify_thing_field(lower), ThingField::Other);
  }
  // WorldPosition, DamageState and the axis names matter to the walk but are not fields, so they
  // classify as Other too. "Referenceid" differs from a field in the case of one letter.
  for (std::string_view other : {"", "WorldPosition", "DamageState", "x", "ThingSaveData", "Referenceid"}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(detail::classify_thing_field(other), ThingField::Other);
  }
}

// Stream formatting writes 3e2 as 300 and 1.25 as it stands, which is the form the expected lines
// use.
std::string axes_text(const detail::ThingAxes& axes) {
  std::ostringstream out;
  out << "(" << axes[0] << " " << axes[1] << " " << axes[2] << ")";
  return out.str();
}

// Routes the tokenizer's events to the walk as a reader does, and records, one
// line each, what the walk hands over and the texts it gives back.
class Recorder {
 public:
  explicit Recorder(std::string_view xml) : tokenizer_(xml) {}

  // Good for one call: the pass consumes the tokenizer and the lines are moved out. A normal end
  // adds no line, while a stop or an XML error adds one last line.
  std::vector<std::string> run() {
    switch (xml::run_reading_pass(tokenizer_, *this)) {
      case xml::PassEnd::EndOfInput: break;
      case xml::PassEnd::Stopped: lines_.push_back("stopped"); break;
      case xml::PassEnd::XmlError: lines_.push_back("xml error"); break;
    }
    return std::move(lines_);
  }

  // A start tag the walk does not claim is skipped and the pass goes on. For a claimed one the
  // walk's answer decides: false, as after a malformed attribute, ends the pass and leads to
  // "stopped".
  bool on_start(const xml::Event& event) { return !walk_.claims_start(event.name) || walk_.on_start(event, *this); }
  bool on_empty(const xml::Event& event) {
    // Outside a thing a self-closing element is passed over, so it can neither begin a thing nor
    // report a field.
    if (walk_.in_thing()) walk_.on_empty(event.name, *this);
    return true;
  }
  void on_end(std::string_view name) {
    // End tags outside a thing belong to elements the walk never took, so it must not see them.
    if (walk_.in_thing()) walk_.on_end(name, *this);
  }
  void on_text(std::string_view raw) {
    // The walk is asked about each text, inside a thing or not. False means that the text is none
    // of its business; a real reader could then use it for its own fields.
    if (!walk_.on_text(raw, *this)) lines_.push_back("not the thing's: " + std::string(raw));
  }

  void thing_begins(std::string_view type) { lines_.push_back("begins " + std::string(type)); }
  // Reported for self-closing children of the thing itself. Those with unlisted names arrive too,
  // as Other.
  void thing_empty(ThingField field) { lines_.push_back("empty " + name_of(field)); }
  void thing_text(ThingField field, ThingScope scope, std::string_view raw) {
    // The scope keeps fields of the same name apart: Hydration inside DamageState is "damage
    // Hydration", and directly under the thing it is "own Hydration".
    lines_.push_back((scope == ThingScope::Damage ? "damage " : "own ") + name_of(field) + " " + std::string(raw));
  }
  // Positions do not come through a callback of their own. The walk still holds the thing's
  // position at this moment, so a sink has to fetch it here.
  void thing_ends() {
    std::string line = "ends";
    if (walk_.position()) line += " at " + axes_text(*walk_.position());
    // Set when the thing ends while its position element is still open, which is kept apart from a
    // finished position.
    if (auto open = walk_.position_open()) line += " inside its position at " + axes_text(*open);
    lines_.push_back(line);
  }
  // Arrives before the pass stops, so the error line comes before "stopped".
  void thing_error(WorldXmlError error) { lines_.push_back("error " + error.message); }

 private:
  xml::Tokenizer tokenizer_;
  detail::ThingWalk walk_;
  std::vector<std::string> lines_;
};

// The walk and the pass call the Recorder through these concepts. Checking them here turns a
// changed callback signature into one clear compile error.
static_assert(detail::ThingSink<Recorder>);
static_assert(xml::PassReader<Recorder>);

struct WalkCase {
  std::string name;
  std::string xml;
  // The full expected record, in callback order; a line too many fails the row just like a missing
  // one.
  std::vector<std::string> lines;
};

class Walk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(Walk, HandsOverTheThingsOwnFields) {
  const WalkCase& c = GetParam();
  EXPECT_EQ(Recorder(c.xml).run(), c.lines);
}

// Wraps the children in a thing of type "T", which is why so many expected lists start with
// "begins T".
std::string in_thing(std::string_view children) { return thing("T", children); }
std::string damage_state(std::string_view children) { return element("DamageState", children); }

// Texts arrive with entities untouched but without the plain spaces around them: "A &amp; B"
// stays, " 2 " becomes "2". A nested thing takes over the walk, and its end closes the walk for
// both. In the last group the text "lost" is therefore given back and the outer end tag adds no
// line. Axes start at 0 for each position element, so a second one holding just x 4 gives (4 0 0),
// not (4 2 3).
const std::vector<WalkCase> walk_cases = {
    // Which children are fields.
    {"OwnChildrenGiveTheirTextsRaw",
     in_thing(element("ReferenceId", "1") + element("CustomName", "A &amp; B") + element("Quantity", " 2 ")),
     {"begins T", "own ReferenceId 1", "own CustomName A &amp; B", "own Quantity 2", "ends"}},
    {"DamageStateChildrenAreDamage",
     in_thing(damage_state(element("Hydration", "3") + element("Mood", "9") + element("CustomName", "x")) +
              element("Hydration", "70")),
     {"begins T", "damage Hydration 3", "damage Mood 9", "damage CustomName x", "own Hydration 70", "ends"}},
    {"DeeperThanAnOwnChildIsNoField",
     in_thing("<States>" + element("PowerStored", "3") + "</States><Slots><Slot>" + element("CustomName", "deep") +
              "</Slot></Slots>" + damage_state("<Parts>" + element("Hydration", "3") + "</Parts>") +
              "<Slot>" + position("1", "2", "3") + "</Slot>"),
     {"begins T", "ends"}},
    {"OtherNamesGiveNothing",
     in_thing(element("customName", "x") + element("CustomNames", "y") + "<CustomName><Inner>x</Inner></CustomName>"),
     {"begins T", "ends"}},
    {"ACommentSplitsATextInRuns", in_thing("<CustomName>ab<!-- c -->cd</CustomName>"),
     {"begins T", "own CustomName ab", "own CustomName cd", "ends"}},
    {"CDataIsNoText", in_thing("<CustomName>ab<![CDATA[cd]]></CustomName>"),
     {"begins T", "own CustomName ab", "ends"}},
    {"TextsBesideTheChildrenAreGivenBack",
     "<ThingSaveData>stray<ReferenceId>1</ReferenceId>tail</ThingSaveData>after",
     {"begins ", "not the thing's: stray", "own ReferenceId 1", "not the thing's: tail", "ends", "not the thing's: after"}},
    {"SelfClosingOwnChildrenAreEmpty",
     in_thing("<ReferenceId/><PowerStored/><WorldPosition/><Unknown/>" + damage_state("<Brute/>") +
              "<Slots><CustomName/></Slots>"),
     {"begins T", "empty ReferenceId", "empty PowerStored", "empty Other", "empty Other", "ends"}},
    {"SelfClosingDamageStateIsNoDamageState", in_thing("<DamageState/>" + element("Hydration", "5")),
     {"begins T", "empty Other", "own Hydration 5", "ends"}},

    // The thing's WorldPosition.
    {"AllThreeAxes", in_thing(position("1.25", "-2", "3e2")), {"begins T", "ends at (1.25 -2 300)"}},
    {"AxesInAnyOrder", in_thing("<WorldPosition><z>3</z><x>1</x><y>2</y></WorldPosition>"),
     {"begins T", "ends at (1 2 3)"}},
    {"MissingAxisIsZero", in_thing("<WorldPosition><x>1</x><z>3</z></WorldPosition>"),
     {"begins T", "ends at (1 0 3)"}},
    {"EmptyPositionIsTheOrigin", in_thing("<WorldPosition></WorldPosition>"), {"begins T", "ends at (0 0 0)"}},
    {"AxisNotANumberIsZero", in_thing(position("east", "2", "3")), {"begins T", "ends at (0 2 3)"}},
    {"AxisIsNotUnicodeTrimmed", in_thing(position("\xC2\xA0" "1", "2", "3")), {"begins T", "ends at (0 2 3)"}},
    {"AxisWithACharacterReference", in_thing(position("&#55;", "2", "3")), {"begins T", "ends at (7 2 3)"}},
    {"AxisNan", in_thing(position("nan", "2", "3")), {"begins T", "ends at (nan 2 3)"}},
    {"UpperCaseAxisIsNoAxis", in_thing("<WorldPosition><X>5</X><y>2</y></WorldPosition>"),
     {"begins T", "ends at (0 2 0)"}},
    {"OtherChildOfThePositionIsNoAxis", in_thing("<WorldPosition><w>5</w><xx>6</xx><x>1</x></WorldPosition>"),
     {"begins T", "ends at (1 0 0)"}},
    {"DeeperThanAnAxisIsNoAxis", in_thing("<WorldPosition><x><v>5</v></x><y>2</y></WorldPosition>"),
     {"begins T", "ends at (0 2 0)"}},
    {"SecondPositionReplacesTheFirst", in_thing(position("1", "2", "3") + position("4", "5", "6")),
     {"begins T", "ends at (4 5 6)"}},
    {"SecondPositionStartsFromZero", in_thing(position("1", "2", "3") + "<WorldPosition><x>4</x></WorldPosition>"),
     {"begins T", "ends at (4 0 0)"}},
    {"NoPosition", in_thing(element("PrefabName", "X")), {"begins T", "own PrefabName X", "ends"}},
    {"PositionIsNotAThingsPosition", in_thing("<Position><x>1</x><y>2</y><z>3</z></Position>"),
     {"begins T", "ends"}},
    {"ChildrenAfterThePositionAreFieldsAgain", in_thing(position("1", "2", "3") + element("CustomName", "c")),
     {"begins T", "own CustomName c", "ends at (1 2 3)"}},

    // The type, and things inside things.
    {"NoTypeAttribute", "<ThingSaveData></ThingSaveData>", {"begins ", "ends"}},
    {"PlainType", "<ThingSaveData type=\"Plain\"></ThingSaveData>", {"begins Plain", "ends"}},
    {"AnyPrefix", "<ThingSaveData a:b:type='Deep'></ThingSaveData>", {"begins Deep", "ends"}},
    {"LastTypeAttributeWins", "<ThingSaveData type=\"First\" other=\"x\" xsi:type=\"Second\"></ThingSaveData>",
     {"begins Second", "ends"}},
    {"TypeIsRaw", "<ThingSaveData xsi:type=\"A&amp;B\"></ThingSaveData>", {"begins A&amp;B", "ends"}},
    {"InvalidUtf8InTheTypeIsReplaced", "<ThingSaveData xsi:type=\"A\xFF\"></ThingSaveData>",
     {"begins A\xEF\xBF\xBD", "ends"}},
    {"TypeLocalNameMustBeExact", "<ThingSaveData xsi:Type=\"X\" types=\"Y\" xsi:typed=\"Z\"></ThingSaveData>",
     {"begins ", "ends"}},
    {"MalformedAttributeStops", "<ThingSaveData xsi:type=Foo><ReferenceId>1</ReferenceId></ThingSaveData>",
     {"error the value of attribute xsi:type is not in quotes", "stopped"}},
    {"NestedThingDiscardsTheOuterOne",
     "<ThingSaveData xsi:type=\"Outer\">" + element("ReferenceId", "outer") + position("1", "2", "3") +
         thing("Inner", element("PrefabName", "Inner") + position("4", "5", "6")) + element("CustomName", "lost") +
         "</ThingSaveData>",
     {"begins Outer", "own ReferenceId outer", "begins Inner", "own PrefabName Inner", "ends at (4 5 6)",
      "not the thing's: lost"}},
    {"EveryThingStartsWithoutAPosition", in_thing(position("1", "2", "3")) + in_thing(""),
     {"begins T", "ends at (1 2 3)", "begins T", "ends"}},
};

// The suite is registered under the name ThingWalk while its fixture is called Walk, so filters
// need ThingWalk/Walk.
INSTANTIATE_TEST_SUITE_P(ThingWalk, Walk, ::testing::ValuesIn(walk_cases),
                         [](const auto& info) { return info.param.name; });

// The string given to add may change or die afterwards; the counter must not depend on it.
TEST(ThingTypeCounter, KeepsItsOwnCopiesOfTheKeys) {
  detail::ThingTypeCounter counter;
  {
    std::string transient = "Transient";
    counter.add(transient);
    // Changes the characters behind the key already added. A counter holding a view would now see
    // another name, and the next add would start a second entry instead of reaching 2.
    transient = "Overwritten";
    counter.add("Transient");
  }
  // The empty type is counted too, and comes out under the name "Unknown".
  counter.add("");
  const std::vector<ThingTypeCount> counts = counter.take_sorted();
  ASSERT_EQ(counts.size(), 2u);
  EXPECT_EQ(counts[0].type, "Transient");
  EXPECT_EQ(counts[0].count, 2);
  EXPECT_EQ(counts[1].type, "Unknown");
  // Taking the counts empties the counter, so a second call finds nothing.
  EXPECT_TRUE(counter.take_sorted().empty());
}

TEST(ThingTypeCounter, OrdersByCountThenBytes) {
  detail::ThingTypeCounter counter;
  // Adds B before A with equal counts, so the expected A before B can only come from the sort, not
  // from the order of insertion.
  for (int i = 0; i < 3; ++i) {
    counter.add("B");
    counter.add("A");
  }
  // C has the greatest count and so comes first, although its name sorts after A and B.
  for (int i = 0; i < 5; ++i) counter.add("C");
  // Byte order: upper case before lower case, a prefix first, non-ASCII last;
  // an empty type is counted with the ones named Unknown.
  for (const char* type : {"b", "Ab", "\xC3\xA9", "Z", "", "Unknown"}) {
    counter.add(type);
    counter.add(type);
  }
  // Unknown reaches 4 from two empty types and two named "Unknown". The four names with count 2
  // follow in byte order: "Ab", "Z", "b", then the one starting with byte C3.
  const std::vector<std::pair<std::string, int>> expected = {
      {"C", 5}, {"Unknown", 4}, {"A", 3}, {"B", 3}, {"Ab", 2}, {"Z", 2}, {"b", 2}, {"\xC3\xA9", 2}};
  const std::vector<ThingTypeCount> counts = counter.take_sorted();
  ASSERT_EQ(counts.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(counts[i].type, expected[i].first);
    EXPECT_EQ(counts[i].count, expected[i].second);
  }
}

}  // namespace
}  // namespace stationeers
