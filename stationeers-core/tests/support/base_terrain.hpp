#pragma once

// Generates a world's base terrain as the game ships it: one octree per
// cluster of 1024 voxels, here a plain about 380 m up with a few hills and a
// crater at known places, caves below the ground, and the graded densities
// of a smooth surface. Every cluster of the world's lowest layer holds ground
// (sixteen for a world of 4096 m); the layers above are all air and have no
// file. Deterministic: the same shape gives the same bytes.
//
// Header-only, for the tests, qm-sample and the terrain benchmark alike.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace stationeers::testing {

// A bump of the ground (a crater when `rise` is negative), world coordinates.
struct Hill {
  double x = 0;
  double z = 0;
  double rise = 0;
  double radius = 1;
};

inline std::vector<Hill> default_hills() {
  return {
      {0, 0, 230, 170},          // the central mountain, about 640 m at its top
      {-1100, 650, 170, 260},    // a broad hill west of north
      {1250, -950, 300, 140},    // the steep peak, about 690 m
      {-1400, -1300, 120, 320},  // low hills in the south-west
      {700, 1000, -140, 190},    // a crater, its floor about 240 m
  };
}

struct BaseTerrainShape {
  std::uint32_t world_size = 4096;
  // The smallest leaf edge: 1 gives the game's voxel detail; coarser leaves
  // keep a sample small and quick to write.
  std::uint32_t min_edge = 1;
  double plain_height = 380;
  std::vector<Hill> hills = default_hills();
  unsigned caves_per_cluster = 12;
  std::uint32_t seed = 20240611;
};

// Voxel types: bit 0 marks the surface layer, which the vein simulation and
// the overlay read; rock below it has another type; air is 0.
inline constexpr std::uint8_t kSurfaceType = 1;
inline constexpr std::uint8_t kRockType = 2;

// One hill's part of the ground's height at offset (dx, dz) from its centre;
// nothing beyond eight radii, where it would be far below a millimetre.
inline double hill_rise(const Hill& hill, double dx, double dz) {
  const double d2 = dx * dx + dz * dz;
  if (d2 > 64.0 * hill.radius * hill.radius) return 0.0;
  return hill.rise * std::exp(-d2 / (2.0 * hill.radius * hill.radius));
}

// The rolling of the plain, in parts that depend on x, on z and on x + z alone.
inline double wave_x(double world_x) { return std::sin(world_x / 290.0 + 0.7); }
inline double wave_z(double world_z) { return std::cos(world_z / 330.0 - 0.2); }
inline double wave_diagonal(double world_x_plus_z) { return std::sin(world_x_plus_z / 97.0); }

// The ground's height (voxel y, metres) at world x, z.
inline double ground_height(const BaseTerrainShape& shape, double world_x, double world_z) {
  double h = shape.plain_height + 25.0 * wave_x(world_x) * wave_z(world_z) + 12.0 * wave_diagonal(world_x + world_z);
  for (const Hill& hill : shape.hills) h += hill_rise(hill, world_x - hill.x, world_z - hill.z);
  return h;
}

// The cluster indices of the lowest layer, ascending.
inline std::vector<std::uint32_t> ground_clusters(const BaseTerrainShape& shape) {
  const std::uint32_t n = std::min<std::uint32_t>(shape.world_size / 1024, 4);
  std::vector<std::uint32_t> indices;
  for (std::uint32_t zc = 0; zc < n; ++zc) {
    for (std::uint32_t xc = 0; xc < n; ++xc) {
      indices.push_back((xc & 1) | (zc & 1) << 2 | (xc >> 1) << 3 | (zc >> 1) << 5);
    }
  }
  std::sort(indices.begin(), indices.end());
  return indices;
}

namespace detail {

class ClusterGenerator {
 public:
  ClusterGenerator(const BaseTerrainShape& shape, std::uint32_t index) : shape_(shape) {
    origin_x_ = ((index & 1) + ((index >> 3) & 1) * 2) * kEdge;
    origin_y_ = (((index >> 1) & 1) + ((index >> 4) & 1) * 2) * kEdge;
    origin_z_ = (((index >> 2) & 1) + ((index >> 5) & 1) * 2) * kEdge;
    fill_heights();
    place_caves(index);
  }

  // maxDepth, then the octree in pre-order.
  std::string bytes() {
    out_.clear();
    for (int shift = 0; shift < 32; shift += 8) out_.push_back(static_cast<char>((10u >> shift) & 0xFF));
    node(0, 0, 0, kEdge);
    return std::move(out_);
  }

 private:
  static constexpr std::uint32_t kEdge = 1024;
  static constexpr unsigned kLevels = 11;  // edges 1 to 1024

  struct Cave {
    double x, y, z, r;  // local voxel coordinates
  };

  // Heights at every voxel column's centre, and their minimum and maximum
  // over each aligned square of every size, so a node's footprint is judged
  // with two reads.
  void fill_heights() {
    const double half = shape_.world_size / 2;
    for (unsigned level = 0; level < kLevels; ++level) {
      const std::size_t side = kEdge >> level;
      low_[level].assign(side * side, 0.0f);
      high_[level].assign(side * side, 0.0f);
    }
    // ground_height over the cluster, its parts computed once per row, per
    // column and per diagonal: the same operations on the same values, so the
    // same heights, at a fraction of the cost.
    auto world_x = [&](std::uint32_t x) { return origin_x_ + x + 0.5 - half; };
    auto world_z = [&](std::uint32_t z) { return origin_z_ + z + 0.5 - half; };
    std::vector<double> along_x(kEdge), along_z(kEdge), diagonal(2 * kEdge - 1);
    for (std::uint32_t i = 0; i < kEdge; ++i) {
      along_x[i] = wave_x(world_x(i));
      along_z[i] = wave_z(world_z(i));
    }
    for (std::uint32_t i = 0; i < 2 * kEdge - 1; ++i) {
      diagonal[i] = wave_diagonal(world_x(i < kEdge ? i : kEdge - 1) + world_z(i < kEdge ? 0 : i - (kEdge - 1)));
    }
    std::vector<const Hill*> near;
    for (const Hill& hill : shape_.hills) {
      const double gap_x = std::max({0.0, world_x(0) - hill.x, hill.x - world_x(kEdge - 1)});
      const double gap_z = std::max({0.0, world_z(0) - hill.z, hill.z - world_z(kEdge - 1)});
      if (gap_x * gap_x + gap_z * gap_z <= 64.0 * hill.radius * hill.radius) near.push_back(&hill);
    }
    for (std::uint32_t z = 0; z < kEdge; ++z) {
      for (std::uint32_t x = 0; x < kEdge; ++x) {
        double h = shape_.plain_height + 25.0 * along_x[x] * along_z[z] + 12.0 * diagonal[x + z];
        for (const Hill* hill : near) h += hill_rise(*hill, world_x(x) - hill->x, world_z(z) - hill->z);
        low_[0][z * kEdge + x] = static_cast<float>(h - origin_y_);
        high_[0][z * kEdge + x] = low_[0][z * kEdge + x];
      }
    }
    for (unsigned level = 1; level < kLevels; ++level) {
      const std::size_t side = kEdge >> level;
      const std::size_t below = side * 2;
      for (std::size_t z = 0; z < side; ++z) {
        for (std::size_t x = 0; x < side; ++x) {
          float lo = low_[level - 1][2 * z * below + 2 * x];
          float hi = high_[level - 1][2 * z * below + 2 * x];
          for (std::size_t k = 1; k < 4; ++k) {
            const std::size_t at = (2 * z + (k >> 1)) * below + 2 * x + (k & 1);
            lo = std::min(lo, low_[level - 1][at]);
            hi = std::max(hi, high_[level - 1][at]);
          }
          low_[level][z * side + x] = lo;
          high_[level][z * side + x] = hi;
        }
      }
    }
  }

  // Spheres of air under the ground, from a small deterministic generator.
  void place_caves(std::uint32_t index) {
    std::uint64_t state = (std::uint64_t{shape_.seed} << 32) ^ (index * 0x9E3779B97F4A7C15ull) ^ 0xD1B54A32D192ED03ull;
    auto next = [&state] {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      return static_cast<double>(state >> 11) / 9007199254740992.0;  // [0, 1)
    };
    for (unsigned i = 0; i < shape_.caves_per_cluster; ++i) {
      const double x = 64 + next() * 896;
      const double z = 64 + next() * 896;
      const double r = 10 + next() * 26;
      const double top = low_[0][static_cast<std::size_t>(z) * kEdge + static_cast<std::size_t>(x)] - r - 12;
      const double y = 40 + next() * (top - 40);
      if (top > 40 + r) caves_.push_back({x, y, z, r});
    }
  }

  static std::uint8_t clamp_density(double value) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
  }

  // One voxel: density graded over about four metres across the surface and
  // across cave walls, with a little roughness, as the game's terrain has.
  std::array<std::uint8_t, 2> voxel(std::uint32_t x, std::uint32_t y, std::uint32_t z) const {
    const double s = low_[0][z * kEdge + x] - (y + 0.5);
    double density = 127.5 + s * 64.0;
    for (const Cave& cave : caves_) {
      const double dx = x + 0.5 - cave.x, dy = y + 0.5 - cave.y, dz = z + 0.5 - cave.z;
      density = std::min(density, 127.5 + (std::sqrt(dx * dx + dy * dy + dz * dz) - cave.r) * 64.0);
    }
    if (density > 0 && density < 255) {
      std::uint32_t hash = (x * 73856093u) ^ (y * 19349663u) ^ (z * 83492791u) ^ shape_.seed;
      hash ^= hash >> 15;
      hash *= 0x2C1B3C6Du;
      hash ^= hash >> 12;
      density += static_cast<double>(hash % 5) - 2.0;
    }
    const std::uint8_t d = clamp_density(density);
    if (d == 0) return {0, 0};
    return {d, s < 3.0 ? kSurfaceType : kRockType};
  }

  // How far a cave reaches into a box: nearest and farthest squared distance.
  static void box_distances(const Cave& cave, double x0, double y0, double z0, double e, double& nearest,
                            double& farthest) {
    nearest = 0;
    farthest = 0;
    const double centre[3] = {cave.x, cave.y, cave.z};
    const double low[3] = {x0, y0, z0};
    for (int axis = 0; axis < 3; ++axis) {
      const double c = centre[axis];
      const double lo = low[axis], hi = low[axis] + e;
      const double gap = c < lo ? lo - c : (c > hi ? c - hi : 0.0);
      const double far = std::max(std::abs(c - lo), std::abs(c - hi));
      nearest += gap * gap;
      farthest += far * far;
    }
  }

  void leaf(std::uint8_t density, std::uint8_t type) {
    out_.push_back(1);
    out_.push_back(static_cast<char>(density));
    out_.push_back(static_cast<char>(type));
  }

  void node(std::uint32_t x0, std::uint32_t y0, std::uint32_t z0, std::uint32_t e) {
    unsigned level = 0;
    while ((1u << level) < e) ++level;
    const std::size_t side = kEdge >> level;
    const std::size_t cell = (z0 >> level) * side + (x0 >> level);
    const double s_high = high_[level][cell] - (y0 + 0.5);        // at the node's lowest voxel
    const double s_low = low_[level][cell] - (y0 + e - 1 + 0.5);  // at its highest
    // Margins cover the roughness (at most 2 density steps, a thirty-second of a metre).
    if (s_high < -2.2) return leaf(0, 0);

    bool near_cave = false;
    for (const Cave& cave : caves_) {
      double nearest = 0, farthest = 0;
      box_distances(cave, x0, y0, z0, e, nearest, farthest);
      if (farthest < (cave.r - 2.2) * (cave.r - 2.2) && cave.r > 2.2) return leaf(0, 0);
      if (nearest < (cave.r + 2.2) * (cave.r + 2.2)) near_cave = true;
    }
    if (!near_cave && s_low >= 3.0) return leaf(255, kRockType);

    if (e <= shape_.min_edge) {
      const std::uint32_t mid = e / 2;
      const auto v = voxel(x0 + mid, y0 + mid, z0 + mid);
      return leaf(v[0], v[1]);
    }
    if (e == 1) {
      const auto v = voxel(x0, y0, z0);
      return leaf(v[0], v[1]);
    }

    const std::size_t start = out_.size();
    out_.push_back(0);
    const std::uint32_t half = e / 2;
    for (unsigned k = 0; k < 8; ++k) {
      node(x0 + ((k & 1) ? half : 0), y0 + ((k & 2) ? half : 0), z0 + ((k & 4) ? half : 0), half);
    }
    // Eight equal leaves are one leaf, as the game stores uniform space.
    if (out_.size() == start + 1 + 24) {
      bool uniform = true;
      for (unsigned k = 1; k < 8 && uniform; ++k) {
        uniform = out_.compare(start + 1 + 3 * k, 3, out_, start + 1, 3) == 0;
      }
      if (uniform) {
        const std::uint8_t density = static_cast<std::uint8_t>(out_[start + 2]);
        const std::uint8_t type = static_cast<std::uint8_t>(out_[start + 3]);
        out_.resize(start);
        leaf(density, type);
      }
    }
  }

  const BaseTerrainShape& shape_;
  std::uint32_t origin_x_ = 0, origin_y_ = 0, origin_z_ = 0;
  std::array<std::vector<float>, kLevels> low_, high_;
  std::vector<Cave> caves_;
  std::string out_;
};

}  // namespace detail

// The decompressed bytes of one cluster (maxDepth 10, then the octree).
inline std::string generate_cluster_bytes(const BaseTerrainShape& shape, std::uint32_t index) {
  return detail::ClusterGenerator(shape, index).bytes();
}

}  // namespace stationeers::testing
