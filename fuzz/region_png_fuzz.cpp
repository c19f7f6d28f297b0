// Region textures over any bytes: no crash, a decoded image has four bytes per
// pixel, and its raster one entry per pixel naming a region or none.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "stationeers/read_limits.hpp"
#include "stationeers/terrain/regions.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace stationeers;
  auto image = decode_region_png(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!image) return 0;
  const std::size_t pixels = std::size_t{image->width} * image->height;
  if (image->pixels.size() != pixels * 4 || image->pixels.size() > detail::read_limits::kRegionPngDecoded) std::abort();
  const std::vector<DeepMinerRegion> regions = {{"A", "", 200, 10, 10}, {"B", "", 10, 200, 10}, {"C", "", 0, 0, 0}};
  const std::vector<std::uint16_t> raster = rasterize_regions(image->pixels, image->width, image->height, regions);
  if (raster.size() != pixels) std::abort();
  for (std::uint16_t index : raster) {
    if (index != kNoRegion && index >= regions.size()) std::abort();
  }
  return 0;
}
