#pragma once

// The deep-mining region map of one world: the world definition file names
// the region set in use, the set lists each region's id and colour and points
// to a PNG texture painted in the regions' colours.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "stationeers/result.hpp"

namespace stationeers {

struct DeepMinerRegion {
  std::string id;
  std::string display_name;  // empty until region_display_names fills it
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const DeepMinerRegion&, const DeepMinerRegion&) = default;
};

// A pixel's entry in RegionMap::raster when no region is near its colour.
inline constexpr std::uint16_t kNoRegion = 65535;

struct RegionMap {
  std::string texture_bytes;         // the texture file exactly as read
  std::vector<std::uint8_t> pixels;  // RGBA8, row-major, width * height * 4 bytes
  std::vector<DeepMinerRegion> regions;
  std::vector<std::uint16_t> raster;  // per pixel, index into regions or kNoRegion
  std::filesystem::path texture_path;
  std::filesystem::path world_xml_path;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t world_size = 0;  // TerrainSettings WorldSize, metres
};

struct RegionMapError {
  enum class Kind {
    WorldXmlMissing,
    ReadFailed,
    MalformedXml,
    MalformedAttribute,
    NoRegionData,
    RegionSetMissing,
    TextureNotFound,
    PngDecode,
    BadWorldSize,
  };
  Kind kind = Kind::NoRegionData;
  std::filesystem::path path;  // ReadFailed, PngDecode
  // WorldXmlMissing: the world name; ReadFailed: the I/O error; MalformedXml,
  // MalformedAttribute, PngDecode, BadWorldSize: the message; RegionSetMissing:
  // the set id; TextureNotFound: the texture text as written in the file.
  std::string text;
};

std::string to_string(const RegionMapError& error);

// One RegionSet of the world definition, as read.
struct RegionSetRecord {
  std::string id;
  std::vector<DeepMinerRegion> regions;  // document order, display names empty
  std::optional<std::string> texture;    // the Texture element's Path
};

// What the world definition file says about regions.
struct RegionWorldXml {
  std::optional<std::string> referenced_set;  // from DeepMinablesRegionData
  std::vector<RegionSetRecord> sets;          // finished sets with a texture and a region
  std::optional<std::uint32_t> world_size;    // the last TerrainSettings WorldSize read
};

// Reads StreamingAssets/Worlds/<world>/<world>.xml and the texture it names.
// A world name that is not one plain path component has no folder, and so no
// world definition.
Result<RegionMap, RegionMapError> load_regions(const std::filesystem::path& streaming_assets,
                                               std::string_view world_name);

// One pass over the world definition's bytes; errors MalformedXml or
// MalformedAttribute.
Result<RegionWorldXml, RegionMapError> read_region_world_xml(std::string_view bytes);

// Where a set's texture text points: StreamingAssets joined with the text,
// both slash kinds separating. None when the text would leave StreamingAssets
// (a root, a drive, or a ".." component).
std::optional<std::filesystem::path> region_texture_path(const std::filesystem::path& streaming_assets,
                                                         std::string_view texture);

struct RegionImage {
  std::vector<std::uint8_t> pixels;  // RGBA8, row-major
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A texture that does not decode. Header: its signature, header or a chunk
// before the image data is at fault; TooLarge: its decoded image would exceed
// detail::read_limits::kRegionPngDecoded; Image: the image data is at fault.
struct RegionPngError {
  enum class Kind { Header, TooLarge, Image };
  Kind kind;
  int status = 0;                 // Header, Image: the PNG decoder's code
  std::size_t decoded_bytes = 0;  // TooLarge: what the image needs
};

// "read_info: {}" for Header and TooLarge, "next_frame: {}" for Image.
std::string to_string(const RegionPngError& error);

// The first image as 8-bit RGBA: 16-bit samples reduced to their high byte,
// low bit depths scaled, palettes expanded through PLTE and tRNS, tRNS on grey
// or RGB turned into alpha.
Result<RegionImage, RegionPngError> decode_region_png(std::string_view bytes);

// Per pixel the index of the region nearest its colour within a squared
// distance of 81 (the earlier region on ties), else kNoRegion. Alpha is ignored.
std::vector<std::uint16_t> rasterize_regions(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                             std::uint32_t height, const std::vector<DeepMinerRegion>& regions);

// Bytes of the longest prefix common to all ids, cut back to a character
// boundary of the first; 0 for no ids.
std::size_t common_id_prefix(const std::vector<std::string_view>& ids);

// The regions with their display names: the id after the common prefix (the
// whole id when nothing follows it), split before each ASCII capital, joined
// by " / ".
std::vector<DeepMinerRegion> region_display_names(const std::vector<DeepMinerRegion>& regions,
                                                  std::size_t prefix_length);

// An R, G or B attribute's value: an unsigned decimal up to 255 with an
// optional "+"; anything else is 0.
std::uint8_t parse_colour_component(std::string_view value);

}  // namespace stationeers
