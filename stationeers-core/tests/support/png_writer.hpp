#pragma once

// Encodes PNG files of any colour type and bit depth, with a palette and a
// tRNS chunk where asked, using libspng's encoder. The region texture tests
// use every shape a decoder must widen; qm-sample writes its region texture
// with it.
//
// Header-only, for qm-sample as well as the tests. Link libspng.

#include <spng.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace stationeers::testing {

struct PngSpec {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA (the PNG colour types).
  std::uint8_t colour_type = 6;
  std::uint8_t bit_depth = 8;
  // Every sample of every pixel, row by row (palette indices for colour type
  // 3), one value per sample, each below 2 to the bit depth.
  std::vector<std::uint16_t> samples;
  std::vector<std::array<std::uint8_t, 3>> palette;  // PLTE
  std::vector<std::uint8_t> palette_alpha;           // tRNS of a palette image
  // tRNS of a grey (first value) or RGB image: the transparent colour.
  std::optional<std::array<std::uint16_t, 3>> transparent;
  bool interlaced = false;
};

inline unsigned png_channels(std::uint8_t colour_type) {
  switch (colour_type) {
    case 0:
      return 1;
    case 2:
      return 3;
    case 3:
      return 1;
    case 4:
      return 2;
    default:
      return 4;
  }
}

// Throws std::runtime_error when libspng refuses the image.
inline std::string encode_png(const PngSpec& spec) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  if (ctx == nullptr) throw std::runtime_error("spng_ctx_new failed");
  struct Free {
    spng_ctx* ctx;
    ~Free() { spng_ctx_free(ctx); }
  } free_ctx{ctx};
  auto check = [](int status, const char* what) {
    if (status != 0) throw std::runtime_error(std::string(what) + ": " + spng_strerror(status));
  };
  check(spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1), "spng_set_option");

  spng_ihdr ihdr{};
  ihdr.width = spec.width;
  ihdr.height = spec.height;
  ihdr.bit_depth = spec.bit_depth;
  ihdr.color_type = spec.colour_type;
  ihdr.interlace_method = spec.interlaced ? 1 : 0;
  check(spng_set_ihdr(ctx, &ihdr), "spng_set_ihdr");
  if (!spec.palette.empty()) {
    spng_plte plte{};
    plte.n_entries = static_cast<std::uint32_t>(spec.palette.size());
    for (std::size_t i = 0; i < spec.palette.size(); ++i) {
      plte.entries[i] = {spec.palette[i][0], spec.palette[i][1], spec.palette[i][2], 255};
    }
    check(spng_set_plte(ctx, &plte), "spng_set_plte");
  }
  if (!spec.palette_alpha.empty() || spec.transparent) {
    spng_trns trns{};
    trns.n_type3_entries = static_cast<std::uint32_t>(spec.palette_alpha.size());
    for (std::size_t i = 0; i < spec.palette_alpha.size(); ++i) trns.type3_alpha[i] = spec.palette_alpha[i];
    if (spec.transparent) {
      trns.gray = (*spec.transparent)[0];
      trns.red = (*spec.transparent)[0];
      trns.green = (*spec.transparent)[1];
      trns.blue = (*spec.transparent)[2];
    }
    check(spng_set_trns(ctx, &trns), "spng_set_trns");
  }

  // Rows as the file holds them: samples packed most significant bits first,
  // rows padded to whole bytes; 16-bit samples in host order, as libspng wants.
  const unsigned channels = png_channels(spec.colour_type);
  const std::size_t row_bits = std::size_t{spec.width} * channels * spec.bit_depth;
  const std::size_t row_bytes = (row_bits + 7) / 8;
  std::vector<std::uint8_t> image(row_bytes * spec.height, 0);
  const std::size_t per_row = std::size_t{spec.width} * channels;
  if (spec.samples.size() != per_row * spec.height) throw std::runtime_error("wrong number of PNG samples");
  for (std::uint32_t y = 0; y < spec.height; ++y) {
    std::uint8_t* row = image.data() + y * row_bytes;
    for (std::size_t i = 0; i < per_row; ++i) {
      const std::uint16_t value = spec.samples[y * per_row + i];
      if (spec.bit_depth == 16) {
        row[2 * i] = static_cast<std::uint8_t>(value & 0xFF);
        row[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
      } else if (spec.bit_depth == 8) {
        row[i] = static_cast<std::uint8_t>(value);
      } else {
        const std::size_t bit = i * spec.bit_depth;
        row[bit / 8] = static_cast<std::uint8_t>(row[bit / 8] | (value << (8 - spec.bit_depth - bit % 8)));
      }
    }
  }
  check(spng_encode_image(ctx, image.data(), image.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), "spng_encode_image");

  std::size_t size = 0;
  int error = 0;
  void* buffer = spng_get_png_buffer(ctx, &size, &error);
  check(error, "spng_get_png_buffer");
  std::string out(static_cast<const char*>(buffer), size);
  std::free(buffer);
  return out;
}

// An 8-bit RGBA image from its bytes, four per pixel.
inline std::string rgba_png(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba) {
  PngSpec spec;
  spec.width = width;
  spec.height = height;
  spec.samples.assign(rgba.begin(), rgba.end());
  return encode_png(spec);
}

}  // namespace stationeers::testing
