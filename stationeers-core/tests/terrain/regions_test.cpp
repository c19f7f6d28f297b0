/*
 * Tests how a world's mining regions are read: the world definition names a region set, the set
 * names a texture and region colours, and the texture is turned into a grid of region indices. The
 * fixture tests run load_regions against a small installation and check the result or the first
 * error. The later tests take the stages one by one: texture paths, XML reading, colour parsing,
 * display names, colour matching and PNG decoding. An index in the grid refers to a position in
 * the region list, so the order of the regions in the XML matters.
 */
#include "stationeers/terrain/regions.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "support/install_tree.hpp"
#include "stationeers/fixtures/png_writer.hpp"
#include "support/temp_dir.hpp"

namespace stationeers {
namespace {

using testing::encode_png;
using testing::PngSpec;
using testing::rgba_png;

// A world definition in the game's lenient shape: stray text between
// elements, a space before ">" in end tags, a commented-out set, the
// reference as an empty tag inside DeepMinablesRegionData.
std::string world_xml(std::string_view sets,
                      std::string_view terrain_settings = R"(<TerrainSettings WorldSize="4096" />)",
                      std::string_view region_data =
                          R"(<DeepMinablesRegionData><RegionSet Id="MarsRegions"/></DeepMinablesRegionData>)") {
  // Puts the region data before the sets, so the reference is met before the set it names. The
  // commented-out set has the same id as the real one and would win as the first match if comments
  // were read.
  std::string xml = "<?xml version=\"1.0\"?>\n<WorldSettings>\n  ";
  xml += terrain_settings;
  xml += "-\n  ";
  xml += region_data;
  xml += "\n  <!-- <RegionSet Id=\"MarsRegions\"><Texture Path=\"old.png\"/></RegionSet> -->\n";
  xml += sets;
  xml += "\n</WorldSettings >\n";
  return xml;
}

constexpr std::string_view kMarsSet = R"(<RegionSet Id="MarsRegions">
    <Texture Path="Worlds/Mars/regions.png" />
    <Region Id="RegionNorthEast" R="200" G="10" B="10" />
    <Region Id="RegionSouth" R="10" G="200" B="10" /> stray
  </RegionSet >)";

// A 3 x 2 texture: north-east red, south green, one pixel near neither.
std::string mars_texture() {
  // Four bytes per pixel, row by row from the top left. The second pixel is off red by (1, 2, -1),
  // a squared distance of 6, and still counts as red. The third has alpha 0 and still matches
  // green, so transparency plays no part in the matching.
  return rgba_png(3, 2, {200, 10,  10, 255, 201, 12, 9,  255, 10,  200, 10, 0,  //
                         10,  200, 10, 255, 90,  90, 90, 255, 200, 10,  10, 255});
}

class LoadRegionsTest : public ::testing::Test {
 protected:
  void SetUp() override { assets_ = testing::make_install(dir_.path()); }

  void write_world(const std::string& xml) { testing::write_world_definition(assets_, "Mars", xml); }
  void write_texture(std::string_view relative, std::string_view png) {
    testing::write_region_texture(assets_, relative, png);
  }
  // An unexpected success becomes the text "(loaded)", so a failing comparison shows what happened
  // without a separate check.
  std::string load_error(std::string_view world = "Mars") {
    auto map = load_regions(assets_, world);
    return map ? std::string("(loaded)") : to_string(map.error());
  }

  testing::TempDir dir_;
  std::filesystem::path assets_;
};

TEST_F(LoadRegionsTest, ReadsTheReferencedSetAndItsTexture) {
  write_world(world_xml(kMarsSet));
  const std::string png = mars_texture();
  write_texture("Worlds/Mars/regions.png", png);
  auto map = load_regions(assets_, "Mars");
  ASSERT_TRUE(map) << to_string(map.error());
  EXPECT_EQ(map->width, 3u);
  EXPECT_EQ(map->height, 2u);
  EXPECT_EQ(map->world_size, 4096u);
  // The original file bytes are kept next to the decoded pixels and must be identical to what was
  // written.
  EXPECT_EQ(map->texture_bytes, png);
  EXPECT_EQ(map->pixels.size(), 3u * 2u * 4u);
  EXPECT_EQ(map->texture_path, assets_ / "Worlds/Mars/regions.png");
  EXPECT_EQ(map->world_xml_path, assets_ / "Worlds/Mars/Mars.xml");
  // Both ids start with "Region", which is cut for display; the rest is split before capitals, so
  // NorthEast becomes "North / East".
  const std::vector<DeepMinerRegion> regions = {{"RegionNorthEast", "North / East", 200, 10, 10},
                                                {"RegionSouth", "South", 10, 200, 10}};
  EXPECT_EQ(map->regions, regions);
  // Six entries for 3 x 2 pixels: two red ones give 0, two green ones 1, the grey one none, and
  // the last is red again.
  EXPECT_EQ(map->raster, (std::vector<std::uint16_t>{0, 0, 1, 1, kNoRegion, 0}));
}

TEST_F(LoadRegionsTest, FirstOfTwoSetsWithTheReferencedIdWins) {
  // The two rules run in opposite directions: among sets with one id the first is used, among
  // references the last. The signed size "+2048" is accepted as well.
  write_world(world_xml(
      std::string(kMarsSet) + R"(
  <RegionSet Id="MarsRegions"><Texture Path="Worlds/Mars/other.png"/><Region Id="Other" R="1"/></RegionSet>)",
      R"(<TerrainSettings WorldSize="+2048"/>)",
      // The start-tag form refers too, and the later reference wins.
      R"(<DeepMinablesRegionData><RegionSet Id="Unused">x</RegionSet><RegionSet Id="MarsRegions"/></DeepMinablesRegionData>)"));
  write_texture("Worlds/Mars/regions.png", mars_texture());
  auto map = load_regions(assets_, "Mars");
  ASSERT_TRUE(map) << to_string(map.error());
  // The first set has two regions and the second has one, so the count tells which was used. The
  // second set's texture is not written, so choosing it would also fail the load.
  EXPECT_EQ(map->regions.size(), 2u);
  EXPECT_EQ(map->world_size, 2048u);
}

TEST_F(LoadRegionsTest, TexturePathsWithBackslashesAreFound) {
  // The backslashes become separators and the "." component disappears, so the reported path has
  // the plain form.
  write_world(world_xml(R"(<RegionSet Id="MarsRegions"><Texture Path="Worlds\Mars\.\regions.png"/>
      <Region Id="Deep" R="1" G="2" B="3"/></RegionSet>)"));
  write_texture("Worlds/Mars/regions.png", mars_texture());
  auto map = load_regions(assets_, "Mars");
  ASSERT_TRUE(map) << to_string(map.error());
  EXPECT_EQ(map->texture_path, assets_ / "Worlds/Mars/regions.png");
  // With a single region the common prefix is the whole id; cutting it would leave nothing, so the
  // id itself is shown.
  EXPECT_EQ(map->regions.front().display_name, "Deep");
}

TEST_F(LoadRegionsTest, ReportsTheFirstFailureInOrder) {
  const std::string assets = assets_.string();
  write_texture("outside.png", mars_texture());  // StreamingAssets/outside.png
  // Two levels above StreamingAssets is the temporary folder itself. A valid texture waits there
  // and another lies at the absolute path, so those rows can be refused for the path alone and not
  // for a missing file.
  testing::make_file(dir_.path() / "escaped.png", mars_texture());
  write_texture("Worlds/Mars/broken.png", "not a png");
  write_texture("Worlds/Mars/regions.png", mars_texture());
  // The set built here is valid apart from the texture path, so a row that varies the path fails
  // on nothing earlier.
  auto set_with_texture = [](std::string_view path) {
    return "<RegionSet Id=\"MarsRegions\"><Texture Path=\"" + std::string(path) +
           "\"/><Region Id=\"A\" R=\"1\"/></RegionSet>";
  };
  struct Row {
    const char* name;
    std::string xml;  // empty: no world file
    std::string error;
  };
  // Rows with two faults fix the order of the checks: the row with a missing texture also lacks a
  // world size, and the texture is reported. An expected text that ends in ": " is compared as a
  // prefix, since what follows comes from the XML or PNG reader.
  const Row rows[] = {
      {"no world file", "", "could not find world XML for Mars"},
      {"malformed XML", "<WorldSettings><a></b></WorldSettings>", "malformed world XML: "},
      {"repeated attribute", world_xml(R"(<RegionSet Id="A" Id="B"></RegionSet>)"), "malformed XML attribute: "},
      {"no region data", world_xml(kMarsSet, "", ""), "world XML has no <DeepMinablesRegionData>"},
      {"region data without an id",
       world_xml(kMarsSet, "", "<DeepMinablesRegionData><RegionSet/></DeepMinablesRegionData>"),
       "world XML has no <DeepMinablesRegionData>"},
      {"referenced set missing", world_xml(""),
       "RegionSet 'MarsRegions' referenced by <DeepMinablesRegionData> not found in world XML"},
      {"set without a qualifying region",
       world_xml(
           R"(<RegionSet Id="MarsRegions"><Texture Path="Worlds/Mars/regions.png"/><Region Id="" R="1"/><Region Id="A" G="5"/></RegionSet>)"),
       "RegionSet 'MarsRegions' referenced by <DeepMinablesRegionData> not found in world XML"},
      {"set without a texture", world_xml(R"(<RegionSet Id="MarsRegions"><Region Id="A" R="1"/></RegionSet>)"),
       "RegionSet 'MarsRegions' referenced by <DeepMinablesRegionData> not found in world XML"},
      {"texture missing, before the world size", world_xml(set_with_texture("Worlds/Mars/none.png"), ""),
       "region texture Worlds/Mars/none.png not found under StreamingAssets"},
      {"texture is a folder", world_xml(set_with_texture("Worlds/Mars")),
       "region texture Worlds/Mars not found under StreamingAssets"},
      {"texture above StreamingAssets", world_xml(set_with_texture("../../escaped.png")),
       "region texture ../../escaped.png not found under StreamingAssets"},
      {"texture by absolute path", world_xml(set_with_texture(assets + "/outside.png")),
       "region texture " + assets + "/outside.png not found under StreamingAssets"},
      {"texture not a PNG", world_xml(set_with_texture("Worlds/Mars/broken.png")),
       "could not decode PNG " + assets + "/Worlds/Mars/broken.png: read_info: "},
      {"world size missing", world_xml(set_with_texture("Worlds/Mars/regions.png"), "<TerrainSettings/>"),
       "could not parse <TerrainSettings WorldSize=\"\u2026\"/>: <TerrainSettings WorldSize=...> missing"},
      {"world size with a space",
       world_xml(set_with_texture("Worlds/Mars/regions.png"), R"(<TerrainSettings WorldSize=" 4096"/>)"),
       "could not parse <TerrainSettings WorldSize=\"\u2026\"/>: <TerrainSettings WorldSize=...> missing"},
      {"world size negative, the last one read",
       world_xml(set_with_texture("Worlds/Mars/regions.png"),
                 R"(<TerrainSettings WorldSize="4096"/><TerrainSettings WorldSize="-1"/>)"),
       "could not parse <TerrainSettings WorldSize=\"\u2026\"/>: <TerrainSettings WorldSize=...> missing"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The first row needs the definition file to be absent, and removing it each time keeps a row
    // from reading the XML of the one before.
    std::filesystem::remove(assets_ / "Worlds/Mars/Mars.xml");
    if (!row.xml.empty()) write_world(row.xml);
    const std::string error = load_error();
    if (row.error.ends_with(": ")) {
      EXPECT_TRUE(error.starts_with(row.error)) << error;
    } else {
      EXPECT_EQ(error, row.error);
    }
  }
}

TEST_F(LoadRegionsTest, WorldNamesAreOnePathComponent) {
  write_texture("Worlds/Mars/regions.png", mars_texture());
  // A definition file where a world name with separators would lead.
  testing::make_file(assets_ / "Worlds/a/b/a/b.xml", world_xml(kMarsSet));
  std::filesystem::create_directories(assets_ / "Worlds/Mars/Mars.xml");  // a folder in the file's place
  // "Mars" is an acceptable name; it fails because a folder stands where its definition file
  // should be.
  for (const char* world : {"a/b", "..", "", "C:", "Mars"}) {
    SCOPED_TRACE(world);
    EXPECT_EQ(load_error(world), "could not find world XML for " + std::string(world));
  }
}

TEST(RegionTexturePath, StaysInsideStreamingAssets) {
  // The function works on the text of the path, so this folder does not have to exist on the
  // machine that runs the test.
  const std::filesystem::path assets = "/games/Stationeers/rocketstation_Data/StreamingAssets";
  struct Row {
    const char* text;
    std::optional<std::string> expected;
  };
  // A ".." component is refused even where the result would stay inside, as in Worlds\..\r.png.
  // Empty text gives the assets folder itself, which this function accepts; load_regions rejects
  // folders at a later step.
  const Row rows[] = {
      {"Worlds/Mars/r.png", assets.string() + "/Worlds/Mars/r.png"},
      {"Worlds\\Mars\\r.png", assets.string() + "/Worlds/Mars/r.png"},
      {"./Worlds//r.png", assets.string() + "/Worlds/r.png"},
      {"", assets.string()},
      {"../r.png", std::nullopt},
      {"Worlds/../../r.png", std::nullopt},
      {"Worlds\\..\\r.png", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"\\\\server\\share\\r.png", std::nullopt},
      {"C:\\r.png", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const auto path = region_texture_path(assets, row.text);
    // The assertion stops the test when just one side has a value, so the comparison below can
    // read the expected text.
    ASSERT_EQ(path.has_value(), row.expected.has_value());
    if (path) {
      EXPECT_EQ(path->string(), *row.expected);
    }
  }
}

TEST(ReadRegionWorldXml, KeepsRegionsWithAnRAndAnId) {
  // Region A is kept although its R of 300 is out of range, because only the presence of R counts;
  // the bad values read as 0. B lacks an R, the third has an empty id, and D is written with a
  // separate end tag instead of as an empty tag, so these three are dropped. Of the two textures
  // the later one remains.
  auto read = read_region_world_xml(R"(<W><RegionSet Id="S"><Texture Path="a.png"/><Texture Path="b.png"/>
      <Region Id="A" R="300" G="+12" B="x"/><Region Id="B" G="5"/><Region Id="" R="1"/><Region Id="C" R="7"/>
      <Region Id="D" R="1"></Region></RegionSet><RegionSet Id="Open"><Texture Path="c.png"/><Region Id="E" R="1"/>)");
  ASSERT_TRUE(read) << to_string(read.error());
  ASSERT_EQ(read->sets.size(), 1u);  // the set still open at the end is dropped
  const RegionSetRecord& set = read->sets.front();
  EXPECT_EQ(set.texture, "b.png");
  // The display names are still empty at this stage: reading the XML does not derive them.
  const std::vector<DeepMinerRegion> regions = {{"A", "", 0, 12, 0}, {"C", "", 7, 0, 0}};
  EXPECT_EQ(set.regions, regions);
  // Without region data or terrain settings the read succeeds and leaves both fields unset;
  // load_regions is what turns the gaps into errors.
  EXPECT_FALSE(read->referenced_set);
  EXPECT_FALSE(read->world_size);
}

TEST(ParseColourComponent, AcceptsUnsignedBytesOnly) {
  // A leading plus and leading zeros are accepted, a minus is not, even in "-0". Anything unusable
  // becomes 0, so a bad component cannot be told from a real zero.
  const std::pair<const char*, int> rows[] = {{"0", 0},   {"255", 255}, {"+12", 12}, {"007", 7}, {"256", 0},
                                              {"300", 0}, {"-1", 0},    {"-0", 0},   {"+", 0},   {"", 0},
                                              {" 5", 0},  {"5 ", 0},    {"x", 0},    {"1.0", 0}};
  for (const auto& [text, value] : rows) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_colour_component(text), value);
  }
}

TEST(RegionDisplayNames, CutTheCommonPrefixAndSplitBeforeCapitals) {
  struct Row {
    const char* name;
    std::vector<std::string> ids;
    std::size_t prefix;
    std::vector<std::string> names;
  };
  // Prefixes are counted in bytes. The two accented letters share their first byte, so five bytes
  // agree, but cutting there would split a character and the length falls back to 4. An id that
  // equals the prefix would be left empty and keeps its full text. After "X" is cut, "ABc" is
  // split before the B, giving "A / Bc".
  const Row rows[] = {
      {"two regions", {"RegionNorthEast", "RegionSouth"}, 6, {"North / East", "South"}},
      {"a single region keeps its id", {"DeepRock"}, 8, {"Deep / Rock"}},
      {"an id equal to the prefix", {"Cave", "CaveDeep"}, 4, {"Cave", "Deep"}},
      {"nothing in common", {"Alpha", "Beta"}, 0, {"Alpha", "Beta"}},
      {"the cut falls back to a character boundary", {"Zone\xC3\xA9", "Zone\xC3\xA8"}, 4, {"\xC3\xA9", "\xC3\xA8"}},
      {"capitals in a row", {"XABc", "Xq"}, 1, {"A / Bc", "q"}},
      {"no ids", {}, 0, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The views point into the row's strings, which outlive both calls below.
    const std::vector<std::string_view> ids(row.ids.begin(), row.ids.end());
    EXPECT_EQ(common_id_prefix(ids), row.prefix);
    std::vector<DeepMinerRegion> regions;
    for (const std::string& id : row.ids) regions.push_back({id, "", 0, 0, 0});
    std::vector<std::string> names;
    for (const DeepMinerRegion& region : region_display_names(regions, row.prefix))
      names.push_back(region.display_name);
    EXPECT_EQ(names, row.names);
  }
}

TEST(RasterizeRegions, TakesTheNearestColourWithinNine) {
  // The reds are 18 apart, so exactly one value between them, 109, is 9 away from both and still
  // within reach.
  const std::vector<DeepMinerRegion> regions = {{"A", "", 100, 100, 100}, {"B", "", 118, 100, 100}};
  struct Row {
    const char* name;
    std::array<std::uint8_t, 3> colour;
    std::uint16_t index;
  };
  // Distances are squared sums over the three components, and 81 is the largest that matches. (91,
  // 99, 100) gives 81 + 1 = 82 and matches nothing. 110 is 100 away from the first and 64 from the
  // second, so the second wins.
  const Row rows[] = {
      {"exact", {100, 100, 100}, 0},
      {"distance 81", {91, 100, 100}, 0},
      {"distance 82", {91, 99, 100}, kNoRegion},
      {"equally near both: the earlier", {109, 100, 100}, 0},
      {"nearer the second", {110, 100, 100}, 1},
      {"far from both", {0, 0, 0}, kNoRegion},
  };
  std::vector<std::uint8_t> pixels;
  // The fourth byte of a pixel is its alpha; 7 is arbitrary and must not affect the match.
  for (const Row& row : rows) pixels.insert(pixels.end(), {row.colour[0], row.colour[1], row.colour[2], 7});
  // The colours form an image one pixel high, so the raster index equals the row's index in the
  // table.
  const auto raster = rasterize_regions(pixels, static_cast<std::uint32_t>(std::size(rows)), 1, regions);
  ASSERT_EQ(raster.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(raster[i], rows[i].index);
  }
  // Without regions each pixel gets the no-region mark. The pixel buffer is longer than the 2 x 1
  // image needs, and the size given decides the length of the result.
  EXPECT_EQ(rasterize_regions(pixels, 2, 1, {}), (std::vector<std::uint16_t>{kNoRegion, kNoRegion}));
}

TEST(DecodeRegionPng, WidensEveryShapeToRgba8) {
  struct Row {
    const char* name;
    PngSpec spec;
    std::vector<std::uint8_t> rgba;
  };
  // The type is PNG's colour type: 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGBA. Samples
  // are 16 bits wide here so that one list serves each depth.
  auto spec = [](std::uint8_t type, std::uint8_t depth, std::uint32_t width, std::vector<std::uint16_t> samples) {
    PngSpec s;
    s.colour_type = type;
    s.bit_depth = depth;
    s.width = width;
    s.height = 1;
    s.samples = std::move(samples);
    return s;
  };
  PngSpec grey_trns = spec(0, 8, 2, {7, 9});
  // A grey image has one sample per pixel, so just the first of the three values matters: the
  // pixel with 9 becomes transparent and the one with 7 stays opaque.
  grey_trns.transparent = std::array<std::uint16_t, 3>{9, 0, 0};
  PngSpec rgb_trns = spec(2, 8, 2, {1, 2, 3, 4, 5, 6});
  rgb_trns.transparent = std::array<std::uint16_t, 3>{4, 5, 6};
  PngSpec palette = spec(3, 8, 3, {0, 1, 2});
  palette.palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
  palette.palette_alpha = {0, 128};  // the third entry has none: opaque
  PngSpec palette4 = spec(3, 4, 2, {1, 0});
  palette4.palette = {{1, 1, 1}, {200, 100, 50}};
  PngSpec interlaced = spec(6, 8, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  interlaced.interlaced = true;
  // Low depths are scaled to the full range: a 2-bit 1 becomes 255 / 3 = 85 and a 4-bit 1 becomes
  // 255 / 15 = 17. Palette samples are indices and must not be scaled, which the 4-bit palette row
  // checks. 16-bit samples drop the low byte without rounding, so 0x12FF gives 0x12.
  const Row rows[] = {
      {"grey 1-bit", spec(0, 1, 3, {0, 1, 0}), {0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255}},
      {"grey 2-bit", spec(0, 2, 2, {1, 3}), {85, 85, 85, 255, 255, 255, 255, 255}},
      {"grey 4-bit", spec(0, 4, 2, {1, 15}), {17, 17, 17, 255, 255, 255, 255, 255}},
      {"grey 8-bit", spec(0, 8, 1, {77}), {77, 77, 77, 255}},
      {"grey 16-bit keeps the high byte",
       spec(0, 16, 2, {0x12FF, 0xAB01}),
       {0x12, 0x12, 0x12, 255, 0xAB, 0xAB, 0xAB, 255}},
      {"grey with tRNS", grey_trns, {7, 7, 7, 255, 9, 9, 9, 0}},
      {"grey and alpha", spec(4, 8, 1, {50, 60}), {50, 50, 50, 60}},
      {"RGB", spec(2, 8, 1, {1, 2, 3}), {1, 2, 3, 255}},
      {"RGB with tRNS", rgb_trns, {1, 2, 3, 255, 4, 5, 6, 0}},
      {"RGB 16-bit", spec(2, 16, 1, {0x0102, 0x0304, 0x0506}), {1, 3, 5, 255}},
      {"palette with tRNS", palette, {10, 20, 30, 0, 40, 50, 60, 128, 70, 80, 90, 255}},
      {"palette 4-bit", palette4, {200, 100, 50, 255, 1, 1, 1, 255}},
      {"RGBA 16-bit", spec(6, 16, 1, {0xFF00, 0x8000, 0x0100, 0x7F7F}), {0xFF, 0x80, 0x01, 0x7F}},
      {"interlaced RGBA", interlaced, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto image = decode_region_png(encode_png(row.spec));
    ASSERT_TRUE(image) << to_string(image.error());
    EXPECT_EQ(image->width, row.spec.width);
    EXPECT_EQ(image->height, 1u);
    EXPECT_EQ(image->pixels, row.rgba);
  }
}

TEST(DecodeRegionPng, RefusesBadFilesAndHugeImages) {
  const std::string good = rgba_png(2, 2, std::vector<std::uint8_t>(16, 9));
  // Cut inside the image data: the header reads, the pixels do not.
  const std::size_t idat = good.find("IDAT");
  ASSERT_NE(idat, std::string::npos);
  PngSpec huge;
  huge.colour_type = 0;
  huge.bit_depth = 1;
  huge.width = 4097;
  huge.height = 4096;  // 4097 * 4096 * 4 bytes decoded: just over 64 MiB
  // The samples are really there, so the file is a valid image and its size is the sole reason to
  // refuse it. One bit per pixel keeps the encoded file small, while the limit applies to the
  // decoded four bytes per pixel.
  huge.samples.assign(std::size_t{huge.width} * huge.height, 0);
  using Kind = RegionPngError::Kind;
  struct Row {
    const char* name;
    std::string bytes;
    Kind kind;
    const char* prefix;
  };
  // The prefix tells the stage: read_info for the header and the size check, next_frame for the
  // pixels. The size is checked from the header, so an oversized image is refused before its
  // pixels are decoded.
  const Row rows[] = {
      {"not a PNG", "GIF89a", Kind::Header, "read_info: "},
      {"empty", "", Kind::Header, "read_info: "},
      {"image data cut short", good.substr(0, idat + 10), Kind::Image, "next_frame: "},
      {"decoded size above the limit", encode_png(huge), Kind::TooLarge,
       "read_info: the image needs 67125248 bytes decoded, more than the 67108864 allowed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto image = decode_region_png(row.bytes);
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error().kind, row.kind);
    const std::string text = to_string(image.error());
    EXPECT_TRUE(text.starts_with(row.prefix)) << text;
  }
}

}  // namespace
}  // namespace stationeers
