#pragma once

// qm-sample's command line, read whole before anything is written: a wrong
// argument writes nothing.

#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "sample_terrain.hpp"
#include "stationeers/result.hpp"

namespace qm_sample {

// Write a sample profile under `out_dir`, Mars's save with `structures`
// structures (the Moon's a quarter of them), its vein rules at `density`.
struct WriteSample {
  std::string out_dir;
  int structures = 48;
  VeinDensity density = VeinDensity::Game;
};

// Write the fuzz targets' seed inputs under `dir`.
struct WriteFuzzSeeds {
  std::string dir;
};

// Print the usage on standard output.
struct ShowHelp {};

using SampleCommand = std::variant<WriteSample, WriteFuzzSeeds, ShowHelp>;

// The usage, as --help prints it and after every wrong argument; it ends in a
// newline.
std::string_view usage_text();

// What `arguments` (those after the program's name) ask for, or what is wrong
// with them ("unknown option --version"). Options may stand before or after
// OUT_DIR; -h or --help asks for the usage whatever follows.
stationeers::Result<SampleCommand, std::string> parse_arguments(std::span<const char* const> arguments);

}  // namespace qm_sample
