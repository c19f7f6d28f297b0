/*
 * Works out which mining region each pixel of a world's region texture belongs to. load_regions
 * drives the steps: it finds and parses the world XML, picks the region set that the XML refers
 * to, derives display names, decodes the set's PNG and matches every pixel to the nearest region
 * colour. RegionXmlReader gathers set definitions and the reference in one pass, so the two may
 * come in either order. The first step that fails ends the load with a RegionMapError.
 */
#include "stationeers/terrain/regions.hpp"

#include <spng.h>

#include <algorithm>
#include <limits>
#include <new>
#include <system_error>
#include <unordered_map>

#include "detail/file_descriptor.hpp"  // read_limits
#include "stationeers/file_io.hpp"
#include "stationeers/install/world_paths.hpp"
#include "stationeers/paths.hpp"
#include "stationeers/xml/text.hpp"
#include "stationeers/xml/tokenizer.hpp"
#include "xml/reading_pass.hpp"

namespace stationeers {

using detail::read_limits::kRegionPngDecoded;

namespace {

// The path stays empty for kinds whose message does not print one.
RegionMapError region_error(RegionMapError::Kind kind, std::string text, std::filesystem::path path = {}) {
  return RegionMapError{kind, std::move(path), std::move(text)};
}

// The attributes of one element that the reader acts on, by name. Every
// attribute is walked, so a repeated name or a broken value is an error even
// when it is not one of those sought.
struct ElementAttributes {
  // An optional tells a missing attribute from an empty one. These are views, so whatever must
  // outlast the event is copied out by the reader.
  std::optional<std::string_view> id, r, g, b, path, world_size;
};

bool read_attributes(std::string_view attributes, ElementAttributes& out, std::string& error) {
  xml::AttributeIterator it(attributes);
  xml::Attribute attribute;
  while (it.next(attribute)) {
    if (attribute.name == "Id") {
      out.id = attribute.value;
    } else if (attribute.name == "R") {
      out.r = attribute.value;
    } else if (attribute.name == "G") {
      out.g = attribute.value;
    } else if (attribute.name == "B") {
      out.b = attribute.value;
    } else if (attribute.name == "Path") {
      out.path = attribute.value;
    } else if (attribute.name == "WorldSize") {
      out.world_size = attribute.value;
    }
  }
  // The loop ends the same way at the last attribute and at a broken one; only this check tells
  // them apart.
  if (!it.has_error()) return true;
  error = it.error_message();
  return false;
}

// The reader's state while it walks the world definition.
class RegionXmlReader {
 public:
  // Moves the result out of the reader, so one reader serves one document.
  Result<RegionWorldXml, RegionMapError> read(std::string_view bytes);

  // Both kinds of opening share one handler, which tells them apart by the event's kind. Returning
  // false stops the pass.
  bool on_start(const xml::Event& event) { return on_element(event); }
  bool on_empty(const xml::Event& event) { return on_element(event); }
  void on_end(std::string_view name);
  void on_text(std::string_view) {}

 private:
  bool on_element(const xml::Event& event);

  RegionWorldXml out_;
  // Decides what a RegionSet element means: inside this section it refers to a set, outside it
  // defines one.
  bool in_region_data_ = false;
  // The definition being collected, empty when no set is open.
  std::optional<RegionSetRecord> open_set_;
  std::string attribute_error_;
};

// Returns false only for broken attributes, with the text left in attribute_error_. Unknown
// elements and incomplete regions are passed over without an error.
bool RegionXmlReader::on_element(const xml::Event& event) {
  const bool empty = event.kind == xml::EventKind::EmptyElement;
  ElementAttributes attributes;
  if (event.name == "DeepMinablesRegionData") {
    // An empty element has no content to be inside of, so it must not raise the flag.
    if (!empty) in_region_data_ = true;
    return true;
  }
  if (event.name == "TerrainSettings") {
    if (!read_attributes(event.attributes, attributes, attribute_error_)) return false;
    // A value that does not parse leaves world_size empty, which load_regions later reports as
    // BadWorldSize. If several elements carry the attribute, the last one counts.
    if (attributes.world_size) out_.world_size = xml::parse_u32(*attributes.world_size);
    return true;
  }
  if (event.name == "RegionSet") {
    // Without content it can define neither regions nor a texture, so it is skipped before its
    // attributes are checked.
    if (!in_region_data_ && empty) return true;
    if (!read_attributes(event.attributes, attributes, attribute_error_)) return false;
    const std::string id = attributes.id ? xml::lossy_utf8(*attributes.id) : std::string();
    if (!in_region_data_) {
      open_set_ = RegionSetRecord{id, {}, std::nullopt};
    } else if (attributes.id && (empty || !id.empty())) {
      // The last reference wins. An empty Id counts only on a self-closing element; on one with
      // content it is ignored.
      out_.referenced_set = id;
    }
    return true;
  }
  // From here on only self-closing elements inside an open definition matter.
  if (!empty || !open_set_) return true;
  if (event.name == "Region") {
    if (!read_attributes(event.attributes, attributes, attribute_error_)) return false;
    // R and Id are required, and a region lacking either is skipped. G and B may be missing, in
    // which case an empty text is parsed in their place.
    if (!attributes.r || !attributes.id || attributes.id->empty()) return true;
    // The empty second field is the display name, which region_display_names fills in once all the
    // ids are known.
    open_set_->regions.push_back(DeepMinerRegion{xml::lossy_utf8(*attributes.id),
                                                 {},
                                                 parse_colour_component(*attributes.r),
                                                 parse_colour_component(attributes.g.value_or("")),
                                                 parse_colour_component(attributes.b.value_or(""))});
  } else if (event.name == "Texture") {
    if (!read_attributes(event.attributes, attributes, attribute_error_)) return false;
    if (attributes.path) open_set_->texture = xml::lossy_utf8(*attributes.path);
  }
  return true;
}

void RegionXmlReader::on_end(std::string_view name) {
  if (name == "DeepMinablesRegionData") {
    in_region_data_ = false;
  } else if (name == "RegionSet" && !in_region_data_ && open_set_) {
    // Only sets with a texture and at least one region are kept. load_regions relies on this when
    // it dereferences the texture without a test.
    if (open_set_->texture && !open_set_->regions.empty()) out_.sets.push_back(std::move(*open_set_));
    open_set_.reset();
  }
}

Result<RegionWorldXml, RegionMapError> RegionXmlReader::read(std::string_view bytes) {
  xml::Tokenizer tokenizer(bytes);
  switch (xml::run_reading_pass(tokenizer, *this)) {
    case xml::PassEnd::EndOfInput:
      return std::move(out_);
    case xml::PassEnd::Stopped:
      // The handlers stop the pass only over a bad attribute, so attribute_error_ is filled here.
      return unexpected(region_error(RegionMapError::Kind::MalformedAttribute, std::move(attribute_error_)));
    case xml::PassEnd::XmlError:
      return unexpected(region_error(RegionMapError::Kind::MalformedXml, tokenizer.error_message()));
  }
  return std::move(out_);
}

// In UTF-8 every byte after a character's first has the top bits 10: 0xA9 & 0xC0 gives 0x80.
bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Frees the decoder on every way out of decode_region_png.
struct SpngContext {
  spng_ctx* ctx;
  ~SpngContext() { spng_ctx_free(ctx); }
};

}  // namespace

std::string to_string(const RegionMapError& error) {
  switch (error.kind) {
    case RegionMapError::Kind::WorldXmlMissing:
      return "could not find world XML for " + error.text;
    case RegionMapError::Kind::ReadFailed:
      return "could not read " + display_path(error.path) + ": " + error.text;
    case RegionMapError::Kind::MalformedXml:
      return "malformed world XML: " + error.text;
    case RegionMapError::Kind::MalformedAttribute:
      return "malformed XML attribute: " + error.text;
    case RegionMapError::Kind::NoRegionData:
      return "world XML has no <DeepMinablesRegionData>";
    case RegionMapError::Kind::RegionSetMissing:
      return "RegionSet '" + error.text + "' referenced by <DeepMinablesRegionData> not found in world XML";
    case RegionMapError::Kind::TextureNotFound:
      return "region texture " + error.text + " not found under StreamingAssets";
    case RegionMapError::Kind::PngDecode:
      return "could not decode PNG " + display_path(error.path) + ": " + error.text;
    case RegionMapError::Kind::BadWorldSize:
      return "could not parse <TerrainSettings WorldSize=\"\u2026\"/>: " + error.text;
  }
  return {};
}

// Text that is no number, or a number above 255, becomes 0 instead of an error. The range test
// matters: a bare cast would turn 300 into 44.
std::uint8_t parse_colour_component(std::string_view value) {
  const std::optional<std::uint32_t> parsed = xml::parse_u32(value);
  return parsed && *parsed <= 255 ? static_cast<std::uint8_t>(*parsed) : 0;
}

// Length in bytes of the start shared by all ids: "RegionIron" and "RegionGold" give 6. The length
// only ever shrinks, so comparing each id with the first is enough. The last loop backs off to a
// character boundary, since two different accented letters can share their first byte. A single id
// is its own prefix in full.
std::size_t common_id_prefix(const std::vector<std::string_view>& ids) {
  if (ids.empty()) return 0;
  const std::string_view first = ids.front();
  std::size_t length = first.size();
  for (std::size_t i = 1; i < ids.size() && length > 0; ++i) {
    length = std::min(length, ids[i].size());
    while (length > 0 && first.compare(0, length, ids[i], 0, length) != 0) --length;
  }
  while (length > 0 && length < first.size() && is_continuation_byte(first[length])) --length;
  return length;
}

// Drops the shared prefix and splits the rest at capitals: "RegionIronGold" with prefix length 6
// becomes "Iron / Gold". Order and count are kept, so indices into the result match the input.
std::vector<DeepMinerRegion> region_display_names(const std::vector<DeepMinerRegion>& regions,
                                                  std::size_t prefix_length) {
  std::vector<DeepMinerRegion> named = regions;
  for (DeepMinerRegion& region : named) {
    const std::string_view id = region.id;
    // An id equal to the prefix would leave an empty name, so it is used whole; this covers a set
    // with one region. The min keeps substr from throwing on an id shorter than the prefix.
    const std::string_view rest = id.size() == prefix_length ? id : id.substr(std::min(prefix_length, id.size()));
    std::string name;
    std::string word;
    // Does nothing for an empty word, so a capital at the very start adds no separator.
    auto end_word = [&] {
      if (word.empty()) return;
      if (!name.empty()) name += " / ";
      name += word;
      word.clear();
    };
    // Capitals are single bytes, so walking bytes splits where walking
    // characters would.
    for (char c : rest) {
      // The old word is closed before the capital is added, so the capital begins the next one. A
      // run such as "ABC" becomes "A / B / C".
      if (c >= 'A' && c <= 'Z') end_word();
      word.push_back(c);
    }
    // No capital follows the last word, so it has to be closed here.
    end_word();
    region.display_name = std::move(name);
  }
  return named;
}

Result<RegionWorldXml, RegionMapError> read_region_world_xml(std::string_view bytes) {
  return RegionXmlReader().read(bytes);
}

// Rebuilds the path part by part under the given root, taking both slashes as separators:
// "Textures\a.png" ends up as Textures, then a.png. An empty result means the text was refused,
// not that the file is missing; load_regions checks for the file itself.
std::optional<std::filesystem::path> region_texture_path(const std::filesystem::path& streaming_assets,
                                                         std::string_view texture) {
  // The game writes these on Windows: a leading separator or a drive names a
  // place outside the installation, and so does any "..".
  if (!texture.empty() && (texture.front() == '/' || texture.front() == '\\')) return std::nullopt;
  // A zero byte would cut the path short once it is passed to the system as a C string.
  if (texture.find(':') != std::string_view::npos || texture.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  std::filesystem::path path = streaming_assets;
  std::size_t start = 0;
  while (start <= texture.size()) {
    // With no separator left the search returns npos, which min turns into the end of the text;
    // the next start then lies past the end and the loop stops.
    const std::size_t end = std::min(texture.find_first_of("/\\", start), texture.size());
    const std::string_view part = texture.substr(start, end - start);
    // Refused even where the path would stay inside, as in "a/../b", so nothing needs resolving.
    if (part == "..") return std::nullopt;
    // Doubled separators and "." add nothing: "a//./b" gives the same path as "a/b".
    if (!part.empty() && part != ".") path = join_path(path, part);
    start = end + 1;
  }
  return path;
}

std::string to_string(const RegionPngError& error) {
  switch (error.kind) {
    case RegionPngError::Kind::Header:
      return std::string("read_info: ") + spng_strerror(error.status);
    case RegionPngError::Kind::TooLarge:
      return "read_info: the image needs " + std::to_string(error.decoded_bytes) + " bytes decoded, more than the " +
             std::to_string(kRegionPngDecoded) + " allowed";
    case RegionPngError::Kind::Image:
      return std::string("next_frame: ") + spng_strerror(error.status);
  }
  return {};
}

// Decodes to four bytes per pixel whatever the PNG's own format. The status is carried through the
// header steps, each running only if those before it succeeded, so the first fault is the one
// reported.
Result<RegionImage, RegionPngError> decode_region_png(std::string_view bytes) {
  SpngContext context{spng_ctx_new(0)};
  if (context.ctx == nullptr) throw std::bad_alloc();
  // Set before any input is read, so that the limits already hold for the chunks parsed below.
  spng_set_chunk_limits(context.ctx, kRegionPngDecoded, kRegionPngDecoded);
  int status = spng_set_png_buffer(context.ctx, bytes.data(), bytes.size());
  spng_ihdr header{};
  if (status == 0) status = spng_get_ihdr(context.ctx, &header);
  // Read every chunk before the image data, so their faults count as header faults.
  if (status == 0) status = spng_decode_chunks(context.ctx);
  std::size_t size = 0;
  if (status == 0) status = spng_decoded_image_size(context.ctx, SPNG_FMT_RGBA8, &size);
  if (status != 0) return unexpected(RegionPngError{RegionPngError::Kind::Header, status});
  // Checked before the buffer is allocated, because a tiny file can declare a huge image.
  if (size > kRegionPngDecoded) return unexpected(RegionPngError{RegionPngError::Kind::TooLarge, 0, size});

  RegionImage image;
  image.pixels.resize(size);
  // The flag applies the PNG's transparency chunk to the alpha channel.
  status = spng_decode_image(context.ctx, image.pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
  if (status != 0) return unexpected(RegionPngError{RegionPngError::Kind::Image, status});
  image.width = header.width;
  image.height = header.height;
  return image;
}

// Gives one region index per pixel, in row order, or kNoRegion where no colour is close enough.
// The indices refer to `regions`, so the caller must keep that list in the same order.
std::vector<std::uint16_t> rasterize_regions(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                             std::uint32_t height, const std::vector<DeepMinerRegion>& regions) {
  // Widened before multiplying: 65536 by 65536 would wrap to 0 in 32 bits.
  const std::size_t count = std::size_t{width} * height;
  std::vector<std::uint16_t> raster(count, kNoRegion);
  // Index kNoRegion is taken by "none", so only the regions before it can be named.
  const std::size_t candidates = std::min<std::size_t>(regions.size(), kNoRegion);
  auto nearest = [&](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::uint16_t best = kNoRegion;
    int best_distance = std::numeric_limits<int>::max();
    for (std::size_t i = 0; i < candidates; ++i) {
      // The bytes are promoted to int, so a difference may be negative without wrapping, and the
      // largest sum, 3 * 255 * 255 = 195075, fits easily.
      const int dr = r - regions[i].r;
      const int dg = g - regions[i].g;
      const int db = b - regions[i].b;
      const int distance = dr * dr + dg * dg + db * db;
      // The strict comparison lets the earlier region win when two are equally near.
      if (distance < best_distance) {
        best_distance = distance;
        best = static_cast<std::uint16_t>(i);
      }
    }
    // The limit is a distance of 9, squared. Offsets of 6, 6 and 3 sum to 81 and still match,
    // while 7, 6 and 3 sum to 94 and do not.
    return best_distance <= 81 ? best : kNoRegion;
  };

  // Runs the search over all regions once per distinct colour instead of once per pixel.
  std::unordered_map<std::uint32_t, std::uint16_t> memo;
  // Textures are painted in runs: the last colour answers most pixels.
  std::uint32_t last_colour = 0xFFFFFFFFu;
  std::uint16_t last_answer = kNoRegion;
  // The second condition stops at the end of a buffer shorter than the dimensions imply; the
  // pixels left over stay kNoRegion.
  for (std::size_t i = 0; i < count && i * 4 + 2 < pixels.size(); ++i) {
    const std::uint8_t* p = pixels.data() + i * 4;
    // Alpha is left out, so transparent pixels are matched by colour too. The top byte is always
    // 0, so the first pixel can never equal the initial last_colour.
    const std::uint32_t colour = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    if (colour != last_colour) {
      // kNoRegion is only a placeholder, replaced at once when the colour is new.
      auto [it, inserted] = memo.try_emplace(colour, kNoRegion);
      if (inserted) it->second = nearest(p[0], p[1], p[2]);
      last_colour = colour;
      last_answer = it->second;
    }
    raster[i] = last_answer;
  }
  return raster;
}

// The order of the checks decides which error a caller sees when several things are wrong: a
// missing world size, for one, is reported only after the texture has been decoded.
Result<RegionMap, RegionMapError> load_regions(const std::filesystem::path& streaming_assets,
                                               std::string_view world_name) {
  const std::string world(world_name);
  std::filesystem::path world_xml_path = world_definition_path(streaming_assets, world_name).value_or("");
  std::error_code ec;
  // A failed lookup gave an empty path, so a world that cannot be mapped to a file and one whose
  // file is absent end in the same error.
  if (world_xml_path.empty() || !std::filesystem::is_regular_file(world_xml_path, ec) || ec) {
    return unexpected(region_error(RegionMapError::Kind::WorldXmlMissing, world));
  }
  auto world_bytes = read_whole_file(world_xml_path, detail::read_limits::kInstallWorldXml);
  if (!world_bytes) {
    return unexpected(region_error(RegionMapError::Kind::ReadFailed, to_string(world_bytes.error()), world_xml_path));
  }
  auto definition = read_region_world_xml(*world_bytes);
  if (!definition) return unexpected(std::move(definition).error());

  if (!definition->referenced_set) return unexpected(region_error(RegionMapError::Kind::NoRegionData, {}));
  // This reference and `set` below point into `definition`, which must not be moved from while
  // they are in use.
  const std::string& wanted = *definition->referenced_set;
  const RegionSetRecord* set = nullptr;
  for (const RegionSetRecord& candidate : definition->sets) {
    // The first definition wins if an id is repeated.
    if (candidate.id == wanted) {
      set = &candidate;
      break;
    }
  }
  if (set == nullptr) return unexpected(region_error(RegionMapError::Kind::RegionSetMissing, wanted));

  // A refused path and a missing file are reported alike, with the text as the XML gave it.
  const std::optional<std::filesystem::path> texture_path = region_texture_path(streaming_assets, *set->texture);
  if (!texture_path || !std::filesystem::is_regular_file(*texture_path, ec) || ec) {
    return unexpected(region_error(RegionMapError::Kind::TextureNotFound, *set->texture));
  }

  // Views into the set's own strings, valid because `definition` outlives them.
  std::vector<std::string_view> ids;
  ids.reserve(set->regions.size());
  for (const DeepMinerRegion& region : set->regions) ids.push_back(region.id);
  RegionMap map;
  map.regions = region_display_names(set->regions, common_id_prefix(ids));

  auto texture = read_whole_file(*texture_path, detail::read_limits::kRegionPng);
  if (!texture) {
    return unexpected(region_error(RegionMapError::Kind::ReadFailed, to_string(texture.error()), *texture_path));
  }
  auto image = decode_region_png(*texture);
  if (!image) return unexpected(region_error(RegionMapError::Kind::PngDecode, to_string(image.error()), *texture_path));
  // Must come before the pixels are moved into the map below. The raster's values index
  // map.regions.
  map.raster = rasterize_regions(image->pixels, image->width, image->height, map.regions);

  if (!definition->world_size) {
    return unexpected(region_error(RegionMapError::Kind::BadWorldSize, "<TerrainSettings WorldSize=...> missing"));
  }
  map.texture_bytes = std::move(texture).value();
  map.pixels = std::move(image->pixels);
  map.texture_path = *texture_path;
  map.world_xml_path = std::move(world_xml_path);
  map.width = image->width;
  map.height = image->height;
  map.world_size = *definition->world_size;
  return map;
}

}  // namespace stationeers
