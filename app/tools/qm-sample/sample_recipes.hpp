#pragma once

// The fabricator side of the sample: recipe files under StreamingAssets/Data
// for most fabricators, so the recipe list, the build list and the ingot
// calculator have data. Kits are made from sheets, frames and cable that other
// fabricators make, those from ingots, the alloys from ingots under
// temperature and pressure, and the files carry the lenient shapes the
// game's own do.

#include <filesystem>

namespace qm_sample {

// Writes StreamingAssets/Data/<fabricator>.xml for the sample's fabricators.
// False, with a message on standard error, when a file cannot be written.
bool write_sample_recipes(const std::filesystem::path& streaming_assets);

}  // namespace qm_sample
