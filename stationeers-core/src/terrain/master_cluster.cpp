#include "stationeers/terrain/master_cluster.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <mutex>
#include <new>
#include <system_error>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "detail/file_descriptor.hpp"
#include "stationeers/paths.hpp"

namespace stationeers {

namespace {

// The cluster index holds two bits per axis.
constexpr std::uint32_t kMaxClustersPerAxis = 4;
// Levels of inner nodes a cluster file may nest. Ten reach single voxels; the
// rest is room for files written oddly, and the bound keeps the parser's
// bookkeeping fixed in size whatever the file holds.
constexpr unsigned kMaxInnerDepth = 32;
constexpr std::uint8_t kLeafFlag = 0x01;

// An inner node whose eight children are all leaves: its flags byte and
// eight leaves of three bytes. Most inner nodes of real terrain are such, and
// taking them whole spares the parser a branch per child.
constexpr std::ptrdiff_t kLeafFamilyBytes = 1 + 8 * 3;

bool is_leaf_family(const std::uint8_t* p) {
  return (p[1] & p[4] & p[7] & p[10] & p[13] & p[16] & p[19] & p[22] & kLeafFlag) != 0;
}

// Lower corner of a cluster in octree voxels.
std::uint32_t cluster_origin(std::uint32_t index, unsigned axis) {
  return ((index >> axis) & 1u) * kClusterEdge + ((index >> (axis + 3)) & 1u) * 2 * kClusterEdge;
}

ClusterNode cluster_root(const ClusterOctree& octree, std::uint32_t index) {
  return octree.root(cluster_origin(index, 0), cluster_origin(index, 1), cluster_origin(index, 2));
}

// The two passes over a cluster's bytes. The first checks every field and
// counts the inner nodes of each depth without storing anything; the second
// lays the blocks out level by level (the order of one level's nodes in the
// file is their left-to-right order) and derives each inner node's density
// and type from its children. Both are loops over an explicit stack of fixed
// size: no recursion, and no allocation before the file is known complete.
class ChunkParser {
 public:
  ChunkParser(std::string_view bytes, detail::MemoryBudget* budget) : bytes_(bytes), budget_(budget) {}

  bool parse(ClusterOctree& out);
  std::string& error() { return error_; }
  // The octree's blocks did not fit the budget.
  bool over_budget() const { return over_budget_; }

 private:
  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }
  std::uint8_t byte_at(std::size_t offset) const { return static_cast<std::uint8_t>(bytes_[offset]); }
  bool measure(std::array<std::uint64_t, kMaxInnerDepth>& inner_per_depth);
  std::vector<detail::ClusterBlock> build(const std::array<std::uint64_t, kMaxInnerDepth>& inner_per_depth) const;

  std::string_view bytes_;
  detail::MemoryBudget* budget_;
  std::string error_;
  bool over_budget_ = false;
};

std::string over_budget_text(const detail::MemoryBudget& budget) {
  return "the base terrain would take more than " + std::to_string(budget.total()) + " bytes of memory";
}

// Both passes keep one entry per open inner node, and entry 0 for a parent of
// the root with that one child, so the root needs no case of its own.
bool ChunkParser::measure(std::array<std::uint64_t, kMaxInnerDepth>& inner_per_depth) {
  std::array<std::uint8_t, kMaxInnerDepth + 1> remaining{};  // children still to come
  remaining[0] = 1;
  unsigned open = 1;  // entries in use; the next node's depth is open - 1
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes_.data()) + 4;
  const auto* end = reinterpret_cast<const std::uint8_t*>(bytes_.data()) + bytes_.size();
  for (;;) {
    if (end - p < 3) {
      if (p == end) return fail("unexpected EOF reading node flags");
      if ((*p & kLeafFlag) != 0) {
        return fail(end - p < 2 ? "unexpected EOF reading leaf density" : "unexpected EOF reading leaf nodeType");
      }
    }
    if ((*p & kLeafFlag) == 0) {
      if (open - 1 == kMaxInnerDepth) return fail("octree deeper than " + std::to_string(kMaxInnerDepth) + " levels");
      ++inner_per_depth[open - 1];
      if (end - p < kLeafFamilyBytes || !is_leaf_family(p)) {
        remaining[open++] = 8;
        ++p;
        continue;
      }
      p += kLeafFamilyBytes;
    } else {
      p += 3;
    }
    // A finished node finishes its parent when it was the parent's last child.
    while (--remaining[open - 1] == 0) {
      if (--open == 0) return true;
    }
  }
}

std::vector<detail::ClusterBlock> ChunkParser::build(
    const std::array<std::uint64_t, kMaxInnerDepth>& inner_per_depth) const {
  // The blocks of level L hold the children of the inner nodes of depth L - 1;
  // level 0 is block 0 with the root.
  std::array<std::uint64_t, kMaxInnerDepth + 1> next_block{};
  std::uint64_t total = 1;
  for (unsigned depth = 0; depth < kMaxInnerDepth; ++depth) {
    next_block[depth + 1] = total;
    total += inner_per_depth[depth];
  }
  std::vector<detail::ClusterBlock> blocks(total);

  struct Frame {
    std::uint32_t block;  // where the node's children go
    std::uint8_t next_child;
    std::uint8_t type_or;
    std::uint16_t density_sum;
  };
  std::array<Frame, kMaxInnerDepth + 1> frames;
  frames[0] = Frame{0, 0, 0, 0};
  unsigned open = 1;
  // The bytes are known complete now: no checks.
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes_.data()) + 4;
  const auto* bytes_end = reinterpret_cast<const std::uint8_t*>(bytes_.data()) + bytes_.size();
  for (;;) {
    std::uint8_t density = 0;
    std::uint8_t type = 0;
    if ((*p & kLeafFlag) == 0) {
      Frame& parent = frames[open - 1];
      const auto children = static_cast<std::uint32_t>(next_block[open]++);
      detail::ClusterBlock& holder = blocks[parent.block];
      if (holder.inner_mask == 0) holder.first_block = children;
      holder.inner_mask = static_cast<std::uint8_t>(holder.inner_mask | (1u << parent.next_child));
      frames[open++] = Frame{children, 0, 0, 0};
      ++p;
      if (bytes_end - p < kLeafFamilyBytes - 1 || !is_leaf_family(p - 1)) continue;
      // Eight leaves: store them at once and finish their parent.
      detail::ClusterBlock& family = blocks[children];
      unsigned sum = 0;
      std::uint8_t any = 0;
      for (unsigned k = 0; k < 8; ++k, p += 3) {
        family.density[k] = p[1];
        family.node_type[k] = p[2];
        sum += p[1];
        any = static_cast<std::uint8_t>(any | p[2]);
      }
      --open;
      density = static_cast<std::uint8_t>(sum >> 3);
      type = any;
    } else {
      density = p[1];
      type = p[2];
      p += 3;
    }
    // Store the finished node in its parent's block; a parent whose eighth
    // child this was is finished in turn, with the floored mean and the OR.
    for (;;) {
      Frame& parent = frames[open - 1];
      detail::ClusterBlock& holder = blocks[parent.block];
      holder.density[parent.next_child] = density;
      holder.node_type[parent.next_child] = type;
      if (open == 1) return blocks;
      parent.density_sum = static_cast<std::uint16_t>(parent.density_sum + density);
      parent.type_or = static_cast<std::uint8_t>(parent.type_or | type);
      if (++parent.next_child < 8) break;
      density = static_cast<std::uint8_t>(parent.density_sum >> 3);
      type = parent.type_or;
      --open;
    }
  }
}

bool ChunkParser::parse(ClusterOctree& out) {
  if (bytes_.size() < 4) return fail("reading maxDepth: failed to fill whole buffer");
  std::array<std::uint64_t, kMaxInnerDepth> inner_per_depth{};
  if (!measure(inner_per_depth)) return false;
  if (budget_ != nullptr) {
    std::uint64_t blocks = 1;
    for (std::uint64_t count : inner_per_depth) blocks += count;
    if (!budget_->take(blocks * sizeof(detail::ClusterBlock))) {
      over_budget_ = true;
      return fail(over_budget_text(*budget_));
    }
  }
  out = ClusterOctree(build(inner_per_depth));
  return true;
}

}  // namespace

ClusterOctree::ClusterOctree() : blocks_(1) {}

std::string to_string(const MasterClusterError& error) {
  switch (error.kind) {
    case MasterClusterError::Kind::Open:
      return "could not open " + display_path(error.path) + ": " + error.message;
    case MasterClusterError::Kind::Gunzip:
      return "could not gunzip " + display_path(error.path) + ": " + error.message;
    case MasterClusterError::Kind::Malformed:
      return "malformed master chunk " + display_path(error.path) + ": " + error.message;
    case MasterClusterError::Kind::TooLarge:
      return "could not load " + display_path(error.path) + ": " + error.message;
  }
  return {};
}

std::string master_cluster_file_name(std::uint32_t index) { return "Terrain" + std::to_string(index) + ".dat"; }

namespace detail {

Result<std::string, std::string> gunzip_member(std::string_view compressed, std::size_t limit, MemoryBudget* budget,
                                               bool* over_budget) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return unexpected(std::string("inflateInit2 failed"));
  struct End {
    z_stream* z;
    ~End() { inflateEnd(z); }
  } end{&z};

  // The trailer's size field (the size modulo 2^32) is only a hint: start from
  // it when it is believable (Deflate expands at most about 1032 times),
  // otherwise from 1 MiB or what the input could expand to, and grow as needed.
  const std::size_t most = compressed.size() * 1032 + 1;
  std::size_t capacity = std::min(std::size_t{1} << 20, most);
  if (compressed.size() >= 18) {
    const auto* tail = reinterpret_cast<const unsigned char*>(compressed.data() + compressed.size() - 4);
    const std::size_t hinted = tail[0] | (tail[1] << 8) | (tail[2] << 16) | (static_cast<std::size_t>(tail[3]) << 24);
    if (hinted <= most) capacity = std::max(capacity, hinted);
  }
  capacity = std::min(capacity, limit);

  // What the output holds is taken from the budget before it is allocated,
  // and given back on every failure.
  struct Charge {
    MemoryBudget* budget;
    std::uint64_t held = 0;
    bool grow_to(std::uint64_t size) {
      if (budget == nullptr || size <= held) return true;
      if (!budget->take(size - held)) return false;
      held = size;
      return true;
    }
    ~Charge() {
      if (budget != nullptr) budget->give(held);
    }
  } charge{budget};
  const auto refuse = [&] {
    if (over_budget != nullptr) *over_budget = true;
    return unexpected(over_budget_text(*budget));
  };

  std::string out;
  if (!charge.grow_to(capacity)) return refuse();
  out.resize(capacity);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  std::size_t in_left = compressed.size();
  std::size_t produced = 0;
  for (;;) {
    if (produced == out.size()) {
      // Full: grow, unless the limit is reached and the stream still goes on.
      if (out.size() >= limit) {
        unsigned char probe = 0;
        z.next_out = &probe;
        z.avail_out = 1;
        const int status = inflate(&z, Z_NO_FLUSH);
        if (status == Z_STREAM_END && z.avail_out == 1) break;
        return unexpected("decompressed size above " + std::to_string(limit) + " bytes");
      }
      const std::size_t grown = std::min(limit, std::max(out.size() * 2, std::size_t{1} << 20));
      if (!charge.grow_to(grown)) return refuse();
      out.resize(grown);
    }
    const auto in_chunk = static_cast<uInt>(std::min<std::size_t>(in_left, UINT_MAX));
    const auto out_chunk = static_cast<uInt>(std::min<std::size_t>(out.size() - produced, UINT_MAX));
    z.avail_in = in_chunk;
    z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    z.avail_out = out_chunk;
    const int status = inflate(&z, Z_NO_FLUSH);
    in_left -= in_chunk - z.avail_in;
    produced += out_chunk - z.avail_out;
    if (status == Z_STREAM_END) break;
    if (status == Z_OK) continue;
    if (status == Z_BUF_ERROR && in_left == 0) return unexpected(std::string("unexpected end of file"));
    if (status == Z_BUF_ERROR) continue;
    if (status == Z_MEM_ERROR) throw std::bad_alloc();
    return unexpected(std::string(z.msg != nullptr ? z.msg : "corrupt gzip stream"));
  }
  out.resize(produced);
  // The output's size stays taken, for the caller to give back.
  charge.held -= std::min<std::uint64_t>(charge.held, produced);
  return out;
}

}  // namespace detail

Result<ClusterOctree, std::string> parse_master_chunk(std::string_view bytes) {
  ChunkParser parser(bytes, nullptr);
  ClusterOctree octree;
  if (!parser.parse(octree)) return unexpected(std::move(parser.error()));
  return octree;
}

Result<ClusterOctree, MasterClusterError> load_master_chunk(const std::filesystem::path& path,
                                                           detail::MemoryBudget* budget) {
  using Kind = MasterClusterError::Kind;
  const auto failure = [&](Kind kind, std::string message) {
    return unexpected(MasterClusterError{kind, path, std::move(message)});
  };
  auto file = detail::open_regular_file(path);
  if (!file) return failure(Kind::Open, to_string(file.error()));
  // The compressed bytes are held only until they are inflated. The read
  // below is what refuses a file past its limit, so the charge is at most
  // what that read can hold.
  const auto file_size = static_cast<std::uint64_t>(std::max<off_t>(file->info.st_size, 0));
  const std::uint64_t file_charge = std::min(file_size, detail::read_limits::kClusterFile) + 1;
  if (budget != nullptr && !budget->take(file_charge)) return failure(Kind::TooLarge, over_budget_text(*budget));
  struct GiveBack {
    detail::MemoryBudget* budget;
    std::uint64_t bytes;
    ~GiveBack() {
      if (budget != nullptr) budget->give(bytes);
    }
  } file_back{budget, file_charge};
  auto compressed = detail::read_descriptor(*file, detail::read_limits::kClusterFile);
  if (!compressed) return failure(Kind::Gunzip, to_string(compressed.error()));

  bool over_budget = false;
  auto raw = detail::gunzip_member(*compressed, detail::kMaxClusterBytes, budget, &over_budget);
  std::string().swap(*compressed);
  if (!raw) return failure(over_budget ? Kind::TooLarge : Kind::Gunzip, std::move(raw).error());
  GiveBack raw_back{budget, raw->size()};

  ChunkParser parser(*raw, budget);
  ClusterOctree octree;
  if (!parser.parse(octree)) return failure(parser.over_budget() ? Kind::TooLarge : Kind::Malformed, parser.error());
  return octree;
}

// Slots and failures, shared by every thread that queries the store. A slot
// goes from null to its octree once; a failed flag goes from false to true
// once, after its text is stored, so the common paths read atomics only.
struct MasterClusterStore::Shared {
  Shared(std::uint32_t total, std::uint64_t memory_budget)
      : slots(new std::atomic<const ClusterOctree*>[total]),
        failed(new std::atomic<bool>[total]),
        texts(total),
        budget(memory_budget) {
    for (std::uint32_t i = 0; i < total; ++i) {
      slots[i].store(nullptr, std::memory_order_relaxed);
      failed[i].store(false, std::memory_order_relaxed);
    }
    this->total = total;
  }
  ~Shared() {
    for (std::uint32_t i = 0; i < total; ++i) {
      const ClusterOctree* octree = slots[i].load(std::memory_order_relaxed);
      if (octree != &empty) delete octree;
    }
  }

  std::uint32_t total = 0;
  std::unique_ptr<std::atomic<const ClusterOctree*>[]> slots;
  std::unique_ptr<std::atomic<bool>[]> failed;
  std::mutex memo_mutex;
  std::vector<std::optional<std::string>> texts;  // behind memo_mutex
  const ClusterOctree empty;                      // every absent cluster's slot
  detail::MemoryBudget budget;                    // the loaded and loading clusters' bytes
};

MasterClusterStore::MasterClusterStore(std::filesystem::path dir, std::uint32_t world_size,
                                       std::uint64_t memory_budget)
    : dir_(std::move(dir)),
      world_size_(world_size),
      per_axis_(std::min(world_size / kClusterEdge, kMaxClustersPerAxis)),
      shared_(std::make_unique<Shared>(per_axis_ * per_axis_ * per_axis_, memory_budget)) {}

MasterClusterStore::MasterClusterStore(MasterClusterStore&&) noexcept = default;
MasterClusterStore& MasterClusterStore::operator=(MasterClusterStore&&) noexcept = default;
MasterClusterStore::~MasterClusterStore() = default;

bool MasterClusterStore::is_present(std::uint32_t index) const {
  return std::binary_search(present_.begin(), present_.end(), index);
}

std::uint64_t default_base_terrain_budget() { return detail::read_limits::base_terrain_store(); }

MasterClusterStore open_master_cluster_store(const std::filesystem::path& dir, std::uint32_t world_size,
                                             std::uint64_t memory_budget) {
  MasterClusterStore store(dir, world_size, memory_budget);
  for (std::uint32_t index = 0; index < store.total(); ++index) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(join_path(dir, master_cluster_file_name(index)), ec) && !ec) {
      store.present_.push_back(index);
    }
  }
  return store;
}

const ClusterOctree* resolve_master_cluster(const MasterClusterStore& store, std::uint32_t index,
                                            MasterClusterError* error) {
  MasterClusterStore::Shared& shared = *store.shared_;
  if (index >= shared.total) {
    if (error != nullptr) {
      *error = {MasterClusterError::Kind::Malformed, store.dir_,
                "chunk index " + std::to_string(index) + " out of range (max " + std::to_string(shared.total) + ")"};
    }
    return nullptr;
  }
  if (const ClusterOctree* filled = shared.slots[index].load(std::memory_order_acquire)) return filled;

  const std::filesystem::path path = join_path(store.dir_, master_cluster_file_name(index));
  if (shared.failed[index].load(std::memory_order_acquire)) {
    if (error != nullptr) {
      std::lock_guard lock(shared.memo_mutex);
      *error = {MasterClusterError::Kind::Malformed, path, *shared.texts[index]};
    }
    return nullptr;
  }

  const ClusterOctree* candidate = &shared.empty;
  std::unique_ptr<ClusterOctree> loaded;
  if (store.is_present(index)) {
    auto chunk = load_master_chunk(path, &shared.budget);
    if (!chunk) {
      {
        std::lock_guard lock(shared.memo_mutex);
        shared.texts[index] = to_string(chunk.error());
      }
      shared.failed[index].store(true, std::memory_order_release);
      if (error != nullptr) *error = std::move(chunk).error();
      return nullptr;
    }
    loaded = std::make_unique<ClusterOctree>(std::move(chunk).value());
    candidate = loaded.get();
  }
  // Whoever fills the slot first wins; a later result is dropped.
  const ClusterOctree* expected = nullptr;
  if (shared.slots[index].compare_exchange_strong(expected, candidate, std::memory_order_acq_rel,
                                                  std::memory_order_acquire)) {
    loaded.release();
    return candidate;
  }
  if (loaded) shared.budget.give(loaded->memory_bytes());
  return expected;
}

Result<ClusterNode, MasterClusterError> master_cluster_get(const MasterClusterStore& store, std::uint32_t index) {
  MasterClusterError error;
  const ClusterOctree* octree = resolve_master_cluster(store, index, &error);
  if (octree == nullptr) return unexpected(std::move(error));
  return cluster_root(*octree, index);
}

namespace {

// The answer for a voxel whose cluster lies outside the store.
const ClusterOctree& outside_octree() {
  static const ClusterOctree empty;
  return empty;
}

ClusterQuery answer(const ClusterNode& root, std::uint32_t x, std::uint32_t y, std::uint32_t z,
                    std::uint32_t node_size) {
  const ClusterNode found = root.find(x, y, z, node_size);
  return ClusterQuery{found.density(), found.nodeType(), found};
}

}  // namespace

Result<std::optional<ClusterQuery>, MasterClusterError> octree_query(const MasterClusterStore& store, std::uint32_t x,
                                                                     std::uint32_t y, std::uint32_t z,
                                                                     std::uint32_t node_size) {
  if (node_size > kClusterEdge) return std::optional<ClusterQuery>();
  const std::uint32_t index = master_cluster_index(x, y, z);
  if (index >= store.total())
    return std::optional<ClusterQuery>(answer(cluster_root(outside_octree(), index), x, y, z, node_size));
  auto root = master_cluster_get(store, index);
  if (!root) return unexpected(std::move(root).error());
  return std::optional<ClusterQuery>(answer(*root, x, y, z, node_size));
}

std::optional<ClusterQuery> octree_probe(const MasterClusterStore& store, std::uint32_t x, std::uint32_t y,
                                         std::uint32_t z, std::uint32_t node_size) {
  if (node_size > kClusterEdge) return std::nullopt;
  const std::uint32_t index = master_cluster_index(x, y, z);
  if (index >= store.total()) return answer(cluster_root(outside_octree(), index), x, y, z, node_size);
  const ClusterOctree* octree = resolve_master_cluster(store, index, nullptr);
  if (octree == nullptr) return std::nullopt;
  return answer(cluster_root(*octree, index), x, y, z, node_size);
}

Result<std::uint32_t, MasterClusterError> preload_master_clusters(const MasterClusterStore& store) {
  const std::vector<std::uint32_t>& indices = store.present_clusters();
  std::atomic<bool> stop{false};
  std::atomic<std::uint32_t> loaded{0};
  std::mutex first_error_mutex;
  std::optional<MasterClusterError> first_error;

  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, indices.size(), 1),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t i = range.begin(); i != range.end(); ++i) {
                        if (stop.load(std::memory_order_relaxed)) return;
                        auto root = master_cluster_get(store, indices[i]);
                        if (root) {
                          loaded.fetch_add(1, std::memory_order_relaxed);
                          continue;
                        }
                        {
                          std::lock_guard lock(first_error_mutex);
                          if (!first_error) first_error = std::move(root).error();
                        }
                        stop.store(true, std::memory_order_relaxed);
                        return;
                      }
                    });
  if (first_error) return unexpected(std::move(*first_error));
  return loaded.load();
}

}  // namespace stationeers
