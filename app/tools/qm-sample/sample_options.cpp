/*
 * Turns the arguments into one SampleCommand, or into a message about the first thing found wrong.
 * parse_arguments makes a single pass from left to right, gathers folders and sample settings in
 * local variables, and judges how they combine only after the loop, because options may come in
 * any order. The helpers for numbers and density words return nullopt for a bad value and leave
 * the wording of the message to the caller.
 */
#include "sample_options.hpp"

#include <charconv>
#include <optional>
#include <system_error>

namespace qm_sample {

namespace {

// The 48 and the default game density are repeated by hand from WriteSample's initialisers; a
// change there needs the same change here.
constexpr std::string_view kUsage =
    "usage: qm-sample OUT_DIR [--things N] [--veins game|densest|sparse]\n"
    "       qm-sample --fuzz-seeds DIR\n"
    "Writes a sample profile folder (one game installation and two saves) under OUT_DIR\n"
    "and prints it; point USERPROFILE at it and the program finds them. Options may\n"
    "stand before or after OUT_DIR.\n"
    "  --things N        structures in the Mars save, a whole number above 0 (48);\n"
    "                    the Moon's save holds a quarter as many\n"
    "  --veins game      vein rules at the game's own densities, some 2.35 million\n"
    "                    simulated veins on Mars (the default)\n"
    "  --veins densest   as many as the densest world's rules place, some 3.16 million\n"
    "  --veins sparse    a few tens of thousands, for tests that read every vein\n"
    "  --fuzz-seeds DIR  writes the seed inputs of the fuzz targets, one folder each\n"
    "  -h, --help        prints this and writes nothing\n";

std::optional<int> positive_number(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars accepts no leading space or plus sign and stops at the first character that does
  // not fit: "+48" fails outright, "48x" leaves end short of the text, and a number too big for
  // int sets error.
  if (error != std::errc{} || end != text.data() + text.size() || value <= 0) return std::nullopt;
  return value;
}

std::optional<VeinDensity> density_named(std::string_view word) {
  if (word == "game") return VeinDensity::Game;
  if (word == "densest") return VeinDensity::Densest;
  if (word == "sparse") return VeinDensity::Sparse;
  return std::nullopt;
}

}  // namespace

std::string_view usage_text() { return kUsage; }

stationeers::Result<SampleCommand, std::string> parse_arguments(std::span<const char* const> arguments) {
  std::optional<std::string> out_dir;
  std::optional<std::string> fuzz_dir;
  // Set whenever --things or --veins appears, even with the default value, so --fuzz-seeds DIR
  // --things 48 is still refused.
  bool sample_options = false;
  WriteSample sample;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    // Returns at once, so later arguments go unread; a wrong argument before it has already ended
    // the parse.
    if (argument == "-h" || argument == "--help") return SampleCommand{ShowHelp{}};
    const bool takes_value = argument == "--things" || argument == "--veins" || argument == "--fuzz-seeds";
    // Past this check arguments[++i] is in range. The value is taken as it stands: --things
    // --veins complains that --veins is no number.
    if (takes_value && i + 1 == arguments.size()) {
      if (argument == "--things") return stationeers::unexpected(std::string("--things needs a number"));
      if (argument == "--veins") return stationeers::unexpected(std::string("--veins needs game, densest or sparse"));
      return stationeers::unexpected(std::string("--fuzz-seeds needs a folder"));
    }
    if (argument == "--things") {
      const std::string_view value = arguments[++i];
      const std::optional<int> structures = positive_number(value);
      if (!structures) {
        return stationeers::unexpected("--things takes a whole number above 0, not " + std::string(value));
      }
      sample.structures = *structures;
      sample_options = true;
    } else if (argument == "--veins") {
      const std::string_view value = arguments[++i];
      const std::optional<VeinDensity> density = density_named(value);
      if (!density) return stationeers::unexpected("--veins takes game, densest or sparse, not " + std::string(value));
      sample.density = *density;
      sample_options = true;
    } else if (argument == "--fuzz-seeds") {
      fuzz_dir = arguments[++i];
    } else if (argument.size() > 1 && argument.front() == '-') {
      // A lone "-" has size 1, so it does not come here but counts as OUT_DIR.
      return stationeers::unexpected("unknown option " + std::string(argument));
    } else if (out_dir) {
      return stationeers::unexpected("unexpected argument " + std::string(argument) + " (one OUT_DIR only)");
    } else {
      out_dir = std::string(argument);
    }
  }
  if (fuzz_dir) {
    if (out_dir || sample_options) {
      return stationeers::unexpected(std::string("--fuzz-seeds DIR takes no OUT_DIR, --things or --veins"));
    }
    return SampleCommand{WriteFuzzSeeds{*fuzz_dir}};
  }
  // An empty argument fills out_dir in the loop and is refused only here.
  if (!out_dir || out_dir->empty()) return stationeers::unexpected(std::string("OUT_DIR is missing"));
  sample.out_dir = *out_dir;
  return SampleCommand{sample};
}

}  // namespace qm_sample
