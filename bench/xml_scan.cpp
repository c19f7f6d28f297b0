// Throughput of the XML pull tokenizer over a generated world.xml-shaped
// document held in memory, against two floors measured on the same buffer in
// the same run: a plain memchr('<') pass and, when available, an in-place
// minimal parse by pugixml.
//
//   xml_scan [--mb N | --smoke]   (document size in MB, default 200; --smoke: 4)

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>  // mallopt: keep freed heap pages so every pass runs on warm memory
#include <string>
#include <string_view>
#include <vector>

#ifdef QM_HAVE_PUGIXML
#include <pugixml.hpp>
#endif

#include "stationeers/xml/tokenizer.hpp"
#include "support/xorshift.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Small deterministic generator so every run scans the same document.
using Rng = quillmoor::bench::XorShift<0>;

// thing() picks from this table with below(10), a literal that must match its length: a shorter
// table could be indexed past its end, and added entries would go unused until the literal grows.
const char* const kPrefabs[] = {"StructureFrame",      "ItemIronIngot",    "StructureSolarPanel",
                                "StructureBattery",    "ItemCopperOre",    "StructureWallSmall",
                                "StructureCableStraight", "ItemKitPipe",   "StructureGasSensor",
                                "DynamicCanister"};
// Paired with below(5) in thing().
const char* const kTypes[] = {"StructureSaveData", "DynamicThingSaveData", "StackableSaveData",
                              "BatterySaveData", "DeviceSaveData"};
// Paired with below(6) in thing().
const char* const kStates[] = {"Open", "On", "Lock", "Mode", "Error", "Power"};

// Seven significant digits take at most 14 characters, as in -1.234567e-308, so n stays below the
// buffer size and the append reads only what snprintf wrote.
void append_float(std::string& out, double value) {
  char buffer[32];
  const int n = std::snprintf(buffer, sizeof buffer, "%.7g", value);
  out.append(buffer, static_cast<std::size_t>(n));
}

void append_int(std::string& out, long long value) { out += std::to_string(value); }

// Spreads the three axes evenly around zero: with scale 4000, a draw of 0.75 gives (0.75 - 0.5) *
// 4000 = 1000. Each call takes three draws from rng, in the order x, y, z.
void vector3(std::string& out, const char* name, Rng& rng, double scale) {
  out += "      <";
  out += name;
  out += ">\n";
  for (const char* axis : {"x", "y", "z"}) {
    out += "        <";
    out += axis;
    out += '>';
    append_float(out, (rng.unit() - 0.5) * scale);
    out += "</";
    out += axis;
    out += ">\n";
  }
  out += "      </";
  out += name;
  out += ">\n";
}

// Appends one record, its shape varied by draws from the shared rng. The order and number of draws
// fix the document, so adding, removing or moving one changes everything generated after it and
// makes timings hard to compare with earlier runs.
void thing(std::string& out, Rng& rng, long long id) {
  out += "    <ThingSaveData xsi:type=\"";
  out += kTypes[rng.below(5)];
  out += "\">\n      <ReferenceId>";
  append_int(out, id);
  out += "</ReferenceId>\n      <PrefabName>";
  out += kPrefabs[rng.below(10)];
  out += "</PrefabName>\n";
  // The two branches give the tokenizer different input: text holding an entity here, a
  // self-closing element in the other.
  if (rng.below(4) == 0) {
    out += "      <CustomName>Locker &amp; store ";
    append_int(out, id);
    out += "</CustomName>\n      <HasCustomName>true</HasCustomName>\n";
  } else {
    out += "      <CustomName />\n      <HasCustomName>false</HasCustomName>\n";
  }
  out += "      <ParentReferenceId>";
  // A parent is either the thing before this one or 0 for none. The first thing, 1000, can name
  // 999, which no record has; the passes only scan the text and resolve no ids.
  append_int(out, rng.below(3) == 0 ? id - 1 : 0);
  out += "</ParentReferenceId>\n      <ParentSlotId>-1</ParentSlotId>\n";
  vector3(out, "WorldPosition", rng, 4000.0);
  out += "      <WorldRotation>\n        <x>0</x>\n        <y>";
  append_float(out, rng.unit());
  out += "</y>\n        <z>0</z>\n        <w>";
  append_float(out, rng.unit());
  out += "</w>\n      </WorldRotation>\n";
  vector3(out, "Velocity", rng, 0.1);
  vector3(out, "AngularVelocity", rng, 0.1);
  out += "      <DamageState>\n        <Brute>0</Brute>\n        <Burn>";
  // The second draw happens only when the first gives 0, so things do not all use the same number
  // of draws.
  append_float(out, rng.below(2) ? 0.0 : rng.unit() * 10);
  out += "</Burn>\n        <Oxygen>0</Oxygen>\n        <Decay>0</Decay>\n"
         "        <Stun>0</Stun>\n        <Toxic>0</Toxic>\n        <Radiation>0</Radiation>\n"
         "      </DamageState>\n";
  const std::uint32_t states = rng.below(5);
  if (states == 0) {
    out += "      <States />\n";
  } else {
    out += "      <States>\n";
    // Names are drawn independently, so one thing can hold the same state name twice.
    for (std::uint32_t s = 0; s < states; ++s) {
      out += "        <StateSaveData>\n          <StateName>";
      out += kStates[rng.below(6)];
      out += "</StateName>\n          <State>";
      append_int(out, rng.below(3));
      out += "</State>\n        </StateSaveData>\n";
    }
    out += "      </States>\n";
  }
  const std::uint32_t slots = rng.below(9);
  if (slots == 0) {
    out += "      <Slots />\n";
  } else {
    out += "      <Slots>\n";
    for (std::uint32_t s = 0; s < slots; ++s) {
      out += "        <SlotSaveData>\n          <SlotId>";
      append_int(out, s);
      out += "</SlotId>\n          <OccupantId>";
      // An occupied slot names a later id: slot 2 of thing 1000 gets 1003. Near the end of the
      // document that id may have no record.
      append_int(out, rng.below(2) ? 0 : id + s + 1);
      out += "</OccupantId>\n        </SlotSaveData>\n";
    }
    out += "      </Slots>\n";
  }
  out += "      <Indestructable>false</Indestructable>\n      <OwnerSteamId>0</OwnerSteamId>\n"
         "      <CustomColor>-1</CustomColor>\n      <Quantity>";
  append_int(out, rng.below(500));
  out += "</Quantity>\n      <PowerStored>";
  append_float(out, rng.unit() * 36000);
  out += "</PowerStored>\n    </ThingSaveData>\n";
}

// Builds the whole document in memory and sets things to the number of records, whose ids run up
// from 1000.
std::string world_xml(std::size_t bytes, long long& things) {
  std::string out;
  // The extra 64 KiB leaves room for the last record to run past the requested size without the
  // string being reallocated.
  out.reserve(bytes + (64u << 10));
  out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<WorldData xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\n"
         "  <GameVersion>0.2.5499.24517</GameVersion>\n"
         "  <WorldSetting>Mars2</WorldSetting>\n"
         "  <DateTime>638412345678901234</DateTime>\n"
         "  <!-- generated for the tokenizer benchmark -->\n"
         "  <AllThings>\n";
  Rng rng;
  things = 0;
  // Counted in the loop condition before it is appended, so the finished document exceeds the
  // requested size by less than one record. If header and tail alone reach that size, no record is
  // written.
  const char* const tail = "  </AllThings>\n</WorldData>\n";
  while (out.size() + std::strlen(tail) < bytes) thing(out, rng, 1000 + things++);
  out += tail;
  return out;
}

// Totals of one tokenizer pass. main prints them, which keeps the results of the timed work in
// use.
struct Counts {
  std::size_t events = 0;
  std::size_t name_bytes = 0;
  unsigned checksum = 0;
};

// Pulls events until the end of input, reading each one before asking for the next, so nothing is
// kept from an earlier event.
Counts tokenize(std::string_view input) {
  stationeers::xml::Tokenizer tokenizer(input);
  Counts counts;
  for (;;) {
    const stationeers::xml::Event& event = tokenizer.next();
    if (event.kind == stationeers::xml::EventKind::EndOfInput) break;
    if (event.kind == stationeers::xml::EventKind::Error) {
      std::fprintf(stderr, "tokenizer error: %s\n", tokenizer.error_message().c_str());
      // A pass that stopped early would report too short a time, so an error ends the program.
      std::exit(1);
    }
    ++counts.events;
    // front() needs a name that is not empty. A name x adds 1 to name_bytes and 120 to the
    // checksum; an event without a name adds only its content's length.
    if (!event.name.empty()) {
      counts.name_bytes += event.name.size();
      counts.checksum += static_cast<unsigned char>(event.name.front());
    } else {
      counts.checksum += static_cast<unsigned>(event.content.size());
    }
  }
  return counts;
}

// Counts every '<', closing tags and comments included: <x>0</x> counts as two. After a hit on the
// last byte the remaining length is 0, memchr returns null and the loop ends.
std::size_t count_tags(std::string_view input) {
  std::size_t count = 0;
  const char* p = input.data();
  const char* end = p + input.size();
  while (const void* hit = std::memchr(p, '<', static_cast<std::size_t>(end - p))) {
    ++count;
    p = static_cast<const char*>(hit) + 1;
  }
  return count;
}

// Runs body once and returns the seconds it took; setup and cleanup that should not count must
// stay outside body.
template <class F>
double timed(F&& body) {
  const auto start = Clock::now();
  body();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  double mb = 200;
  for (int i = 1; i < argc; ++i) {
    // An --mb without a value falls through to the usage message. When both options are given the
    // later one wins: --mb 8 --smoke gives 4.
    if (std::strcmp(argv[i], "--mb") == 0 && i + 1 < argc) {
      mb = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--smoke") == 0) {
      mb = 4;
    } else {
      std::fprintf(stderr, "usage: %s [--mb N | --smoke]\n", argv[0]);
      return 2;
    }
  }
  // atof gives 0 for text that is no number. Written this way, the test catches NaN as well as
  // zero and negative sizes.
  if (!(mb > 0)) mb = 1;
  // pugixml builds its tree in fresh heap pages; without this, page faults
  // (expensive in virtual machines) would dominate its time on every pass
  // after the first and flatter the comparison.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  // A block above this threshold gets a mapping of its own, which free returns straight to the
  // system, so the trim setting alone would not keep its pages.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);

  long long things = 0;
  const std::string document = world_xml(static_cast<std::size_t>(mb * 1024 * 1024), things);
  // The rates use the size actually generated, not the one asked for.
  const double size_mb = document.size() / (1024.0 * 1024.0);
  std::printf("document: %.1f MB, %lld things\n", size_mb, things);

  // The passes take turns, best of each kept, so that a change in machine load
  // during the run weighs on all of them alike.
  const int reps = 5;
  Counts counts;
  std::size_t tags = 0;
  // Larger than any real pass, so the first repetition replaces it.
  double ours = 1e300;
  double floor = 1e300;
#ifdef QM_HAVE_PUGIXML
  std::vector<char> copy(document.size());
  double pugi = 1e300;
#endif
  for (int rep = 0; rep < reps; ++rep) {
    ours = std::min(ours, timed([&] { counts = tokenize(document); }));
    floor = std::min(floor, timed([&] { tags = count_tags(document); }));
#ifdef QM_HAVE_PUGIXML
    // The in-place parse writes into its buffer, so each repetition needs a fresh copy, made
    // outside the timed part. The tree points into copy, which therefore has to outlive doc;
    // freeing the tree at the end of the repetition is not timed either.
    std::memcpy(copy.data(), document.data(), document.size());
    pugi::xml_document doc;
    pugi = std::min(pugi, timed([&] {
      const pugi::xml_parse_result result =
          doc.load_buffer_inplace(copy.data(), copy.size(), pugi::parse_minimal);
      if (!result) {
        std::fprintf(stderr, "pugixml error: %s\n", result.description());
        std::exit(1);
      }
    }));
#endif
  }
  std::printf("events: %zu (name bytes %zu, check %u), '<' count %zu\n", counts.events,
              counts.name_bytes, counts.checksum, tags);
  std::printf("tokenizer: %.1f MB/s\n", size_mb / ours);
  std::printf("memchr floor: %.1f MB/s\n", size_mb / floor);
  // A ratio of times, so higher is slower: 0.2 s against 0.1 s prints 2.00x.
  std::printf("ratio to memchr: %.2fx\n", ours / floor);
#ifdef QM_HAVE_PUGIXML
  std::printf("pugixml parse_minimal: %.1f MB/s\n", size_mb / pugi);
  std::printf("ratio to pugixml: %.2fx\n", ours / pugi);
#else
  std::printf("ratio to pugixml: not measured (pugixml not found at build time)\n");
#endif
  return 0;
}
