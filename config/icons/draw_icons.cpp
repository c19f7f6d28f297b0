// Draws the program's icon at build time: a grey-blue tile with soft corners
// holding a dark-brown disc with white mountain peaks. Writes the bundle icon
// files and the 32 x 32 window icon as a C++ table of RGBA bytes.
//
//   draw_icons <icon folder> <window_icon.cpp>

#include <spng.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Channels run from 0 to 255 but are held as doubles, so draw can add up the samples of a pixel
// and round only once, at the end.
struct Rgb {
  double r, g, b;
};

// Shows in the margin and behind the rounded corners: the image has no transparency, so these
// pixels need a colour too.
constexpr Rgb backdrop{0x2b, 0x34, 0x40};
constexpr Rgb tile{0x6d, 0x84, 0xa1};
constexpr Rgb disc{0x4a, 0x2e, 0x1f};
constexpr Rgb snow{0xff, 0xff, 0xff};

// Point-in-triangle by edge signs.
bool inside_triangle(double px, double py, double ax, double ay, double bx, double by, double cx, double cy) {
  // Positive on one side of the line from (x0, y0) to (x1, y1), negative on the other, zero on the
  // line itself.
  auto edge = [](double x0, double y0, double x1, double y1, double x, double y) {
    return (x1 - x0) * (y - y0) - (y1 - y0) * (x - x0);
  };
  double d1 = edge(ax, ay, bx, by, px, py);
  double d2 = edge(bx, by, cx, cy, px, py);
  double d3 = edge(cx, cy, ax, ay, px, py);
  bool has_neg = d1 < 0 || d2 < 0 || d3 < 0;
  bool has_pos = d1 > 0 || d2 > 0 || d3 > 0;
  // Only mixed signs mean outside. The corners may thus be given in either turning direction, and
  // a point exactly on an edge counts as inside.
  return !(has_neg && has_pos);
}

// The colour at a point of the unit square (y downwards).
Rgb shade(double x, double y) {
  // Tile: a rounded square with a small margin.
  const double margin = 0.04, radius = 0.2;
  // Distance beyond an inner square of half-width 0.26, clamped to 0 within it. Along a straight
  // side one of the two is 0, so the tile ends 0.46 from the centre; at a corner both count and
  // hypot rounds it. At (0.03, 0.5), qx is 0.47 - 0.26 = 0.21, over the radius, hence backdrop.
  double qx = std::max(std::abs(x - 0.5) - (0.5 - margin - radius), 0.0);
  double qy = std::max(std::abs(y - 0.5) - (0.5 - margin - radius), 0.0);
  if (std::hypot(qx, qy) > radius) return backdrop;
  // The tests go from the outside in, so the disc clips the peaks. The small peak's right foot
  // (0.80, 0.70) is about 0.35 from the disc's centre, beyond 0.33, and comes out as tile.
  double dx = x - 0.5, dy = y - 0.52;
  if (std::hypot(dx, dy) > 0.33) return tile;
  // Two peaks rising from the disc's lower half, their tops snow-white.
  bool big = inside_triangle(x, y, 0.24, 0.70, 0.46, 0.32, 0.68, 0.70);
  bool small = inside_triangle(x, y, 0.48, 0.70, 0.64, 0.44, 0.80, 0.70);
  if (big || small) return snow;
  return disc;
}

// Returns rows from the top down, four bytes per pixel. Each pixel is the mean of a 4 x 4 grid of
// samples, which smooths the edges of the shapes.
std::vector<std::uint8_t> draw(int size) {
  constexpr int samples = 4;
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4);
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      double r = 0, g = 0, b = 0;
      for (int sy = 0; sy < samples; ++sy) {
        for (int sx = 0; sx < samples; ++sx) {
          // Samples sit at the centres of the sub-cells, 0.125, 0.375, 0.625 and 0.875 of a pixel,
          // so the grid is centred on the pixel.
          Rgb c = shade((px + (sx + 0.5) / samples) / size, (py + (sy + 0.5) / samples) / size);
          r += c.r, g += c.g, b += c.b;
        }
      }
      const double n = samples * samples;
      std::uint8_t* out = &rgba[(static_cast<std::size_t>(py) * size + px) * 4];
      // A mean of values in 0 to 255 stays in that range, so the cast cannot wrap. Eight snow and
      // eight disc samples give red (8 * 255 + 8 * 74) / 16 = 164.5, rounded to 165.
      out[0] = static_cast<std::uint8_t>(std::lround(r / n));
      out[1] = static_cast<std::uint8_t>(std::lround(g / n));
      out[2] = static_cast<std::uint8_t>(std::lround(b / n));
      out[3] = 255;  // every pixel opaque
    }
  }
  return rgba;
}

// Sets png only on success; rgba must hold exactly size * size * 4 bytes.
bool encode_png(int size, const std::vector<std::uint8_t>& rgba, std::string& png) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  if (!ctx) return false;
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<std::uint32_t>(size);
  ihdr.height = static_cast<std::uint32_t>(size);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spng_set_ihdr(ctx, &ihdr);
  // SPNG_FMT_PNG takes the pixels as laid out in the header set above; FINALIZE also writes the
  // closing chunk, without which the PNG is incomplete.
  int rc = spng_encode_image(ctx, rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  if (rc != 0) {
    std::fprintf(stderr, "draw_icons: PNG encoding failed: %s\n", spng_strerror(rc));
    spng_ctx_free(ctx);
    return false;
  }
  std::size_t length = 0;
  int error = 0;
  // The buffer now belongs to the caller: it outlives the context and must be released with free.
  void* buffer = spng_get_png_buffer(ctx, &length, &error);
  spng_ctx_free(ctx);
  if (!buffer) return false;
  png.assign(static_cast<const char*>(buffer), length);
  std::free(buffer);
  return true;
}

void put_le16(std::string& out, unsigned v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put_le32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put_be32(std::string& out, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// An icon group of PNG images, in the given order.
std::string make_ico(const std::vector<std::pair<int, std::string>>& images) {
  std::string out;
  put_le16(out, 0);
  put_le16(out, 1);
  put_le16(out, static_cast<unsigned>(images.size()));
  // Image data starts after the 6-byte header and one 16-byte entry per image: with six images the
  // first lies at 6 + 96 = 102, and each next one follows the previous.
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  for (const auto& [size, png] : images) {
    // Width and height have one byte each, and 0 stands for 256.
    out.push_back(static_cast<char>(size >= 256 ? 0 : size));
    out.push_back(static_cast<char>(size >= 256 ? 0 : size));
    out.push_back(0);  // no palette
    out.push_back(0);
    put_le16(out, 1);   // planes
    put_le16(out, 32);  // bits per pixel
    put_le32(out, static_cast<std::uint32_t>(png.size()));
    put_le32(out, offset);
    offset += static_cast<std::uint32_t>(png.size());
  }
  // Must keep the order of the entries, since their offsets were added up in it.
  for (const auto& image : images) out += image.second;
  return out;
}

// Each type must be exactly four characters. Lengths are big-endian, unlike in the .ico, and count
// the 8 bytes of type and length themselves.
std::string make_icns(const std::vector<std::pair<std::string, std::string>>& chunks) {
  std::string body;
  for (const auto& [type, png] : chunks) {
    body += type;
    put_be32(body, static_cast<std::uint32_t>(png.size() + 8));
    body += png;
  }
  std::string out = "icns";
  put_be32(out, static_cast<std::uint32_t>(body.size() + 8));
  return out + body;
}

// A file that already holds these bytes is left alone and keeps its modification time, so nothing
// that depends on it looks out of date.
bool write_if_changed(const std::filesystem::path& path, const std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (in) {
    std::ostringstream old;
    old << in.rdbuf();
    if (old.str() == bytes) return true;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the last bytes, so the check below also catches a write that fails only then,
  // as well as a failed open.
  out.close();
  if (!out) {
    std::fprintf(stderr, "draw_icons: cannot write %s\n", path.string().c_str());
    return false;
  }
  return true;
}

// Needs the 32 x 32 image: 32 * 32 * 4 = 4096 bytes, the array size written below.
std::string window_icon_source(const std::vector<std::uint8_t>& rgba) {
  std::string out =
      "// Written by config/icons/draw_icons at build time.\n"
      "#include \"shell/window_icon.hpp\"\n\n"
      "namespace quillmoor::shell {\n\n"
      "namespace {\n"
      "constexpr unsigned char window_icon_rgba[4096] = {";
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    if (i % 16 == 0) out += "\n   ";
    out += " " + std::to_string(rgba[i]) + ",";
  }
  out +=
      "\n};\n"
      "}  // namespace\n\n"
      "std::span<const unsigned char> default_window_icon_rgba() { return window_icon_rgba; }\n\n"
      "}  // namespace quillmoor::shell\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: draw_icons <icon folder> <window_icon.cpp>\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);

  std::array<int, 7> sizes = {16, 24, 32, 48, 64, 128, 256};
  std::vector<std::pair<int, std::string>> png;
  for (int size : sizes) {
    std::string bytes;
    if (!encode_png(size, draw(size), bytes)) return 1;
    png.emplace_back(size, std::move(bytes));
  }
  // The size must be one of those in sizes, as the search result is dereferenced unchecked.
  auto png_of = [&](int size) -> const std::string& {
    return std::find_if(png.begin(), png.end(), [&](const auto& p) { return p.first == size; })->second;
  };

  // The chain stops at the first failure; files written before it stay in place and the exit code
  // is 1.
  bool ok = write_if_changed(folder / "32x32.png", png_of(32)) &&
            write_if_changed(folder / "128x128.png", png_of(128)) &&
            write_if_changed(folder / "128x128@2x.png", png_of(256)) &&
            write_if_changed(folder / "icon.ico", make_ico({{32, png_of(32)},
                                                             {16, png_of(16)},
                                                             {24, png_of(24)},
                                                             {48, png_of(48)},
                                                             {64, png_of(64)},
                                                             {256, png_of(256)}})) &&
            write_if_changed(folder / "icon.icns", make_icns({{"icp4", png_of(16)},
                                                               {"icp5", png_of(32)},
                                                               {"ic07", png_of(128)},
                                                               {"ic08", png_of(256)}})) &&
            write_if_changed(argv[2], window_icon_source(draw(32)));
  return ok ? 0 : 1;
}
