#pragma once

// Seed inputs of the fuzz targets that read a save's texts or the page's
// calls: the sample's own world.xml and world_meta.xml beside lenient ones,
// recipe files in the game's shapes, edit lists and one call of every command.

#include <filesystem>
#include <string>

namespace qm_sample {

// One folder per target under `dir`. False, with a message on standard error,
// when a file cannot be written.
bool write_save_fuzz_seeds(const std::filesystem::path& dir, const std::string& world_xml,
                           const std::string& world_meta_xml);

}  // namespace qm_sample
