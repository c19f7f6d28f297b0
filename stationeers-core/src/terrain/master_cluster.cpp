/*
 * Loads gzipped octree files on demand and answers voxel queries from them. A query turns its
 * voxel into a cluster index, resolve_master_cluster returns the cached octree or has
 * load_master_chunk read, inflate and parse the file, and the node is then looked up from that
 * cluster's root. Threads share one slot and one failure flag per cluster plus a memory budget,
 * which is charged before the memory is used. Octrees stay cached until the store's shared state
 * is destroyed, and preload_master_clusters fills the slots ahead of time.
 */
#include "stationeers/terrain/master_cluster.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "detail/file_descriptor.hpp"
#include "stationeers/paths.hpp"
#include "terrain/gunzip_member.hpp"

namespace stationeers {

namespace {

// The cluster index holds two bits per axis.
constexpr std::uint32_t kMaxClustersPerAxis = 4;

// Lower corner of a cluster in octree voxels.
std::uint32_t cluster_origin(std::uint32_t index, unsigned axis) {
  // Bits 0 to 2 of the index hold the low bit of x, y and z, and bits 3 to 5 the high bit. Index
  // 10 (binary 001010) has bits 1 and 3 set, so its corner lies at x = 2 edges, y = 1 edge, z = 0.
  return ((index >> axis) & 1u) * kClusterEdge + ((index >> (axis + 3)) & 1u) * 2 * kClusterEdge;
}

// An octree does not know its place in the world, so the root is given the corner that its index
// implies.
ClusterNode cluster_root(const ClusterOctree& octree, std::uint32_t index) {
  return octree.root(cluster_origin(index, 0), cluster_origin(index, 1), cluster_origin(index, 2));
}

}  // namespace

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

// Three charges overlap here: the compressed file, the inflated bytes and the octree. The first
// two are given back on every way out, while a returned octree's charge stays taken, which is why
// resolve_master_cluster gives back memory_bytes() when it drops one.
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
  // A file of 100 bytes is charged 101, and one above the limit is charged the limit plus 1.
  const std::uint64_t file_charge = std::min(file_size, detail::read_limits::kClusterFile) + 1;
  if (budget != nullptr && !budget->take(file_charge)) {
    return failure(Kind::TooLarge, detail::over_budget_text(budget->total()));
  }
  // Created only after a charge has succeeded, since a refused charge must not be given back.
  struct GiveBack {
    detail::MemoryBudget* budget;
    std::uint64_t bytes;
    ~GiveBack() {
      if (budget != nullptr) budget->give(bytes);
    }
  } file_back{budget, file_charge};
  auto compressed = detail::read_descriptor(*file, detail::read_limits::kClusterFile);
  // A failed read is reported as a gunzip failure; Open covers only the opening itself.
  if (!compressed) return failure(Kind::Gunzip, to_string(compressed.error()));

  auto raw = detail::gunzip_member(*compressed, detail::kMaxClusterBytes, budget);
  // Frees the compressed bytes before parsing to lower the peak. Swapping with an empty string
  // releases the buffer, which clear() need not do. The charge itself is held until this function
  // returns.
  std::string().swap(*compressed);
  if (!raw) {
    // A full budget says nothing about the file's condition, so it gets a kind of its own.
    const bool over_budget = raw.error().kind == detail::GunzipError::Kind::OverBudget;
    return failure(over_budget ? Kind::TooLarge : Kind::Gunzip, to_string(raw.error()));
  }
  // gunzip_member leaves its output's size taken on success, and from here this object owes it
  // back.
  GiveBack raw_back{budget, raw->size()};

  auto octree = parse_master_chunk(*raw, budget);
  if (!octree) {
    const bool over_budget = octree.error().kind == ClusterParseError::Kind::OverBudget;
    return failure(over_budget ? Kind::TooLarge : Kind::Malformed, to_string(octree.error()));
  }
  return std::move(octree).value();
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
    // Relaxed stores suffice, as no other thread can see the object during construction.
    for (std::uint32_t i = 0; i < total; ++i) {
      slots[i].store(nullptr, std::memory_order_relaxed);
      failed[i].store(false, std::memory_order_relaxed);
    }
    // The parameter hides the member of the same name, hence the explicit this.
    this->total = total;
  }
  // Slots of absent clusters point at the member `empty`, which must not be deleted. Pointers
  // handed out by resolve_master_cluster die here, so no query may still be running.
  ~Shared() {
    for (std::uint32_t i = 0; i < total; ++i) {
      const ClusterOctree* octree = slots[i].load(std::memory_order_relaxed);
      if (octree != &empty) delete octree;
    }
  }

  std::uint32_t total = 0;
  std::unique_ptr<std::atomic<const ClusterOctree*>[]> slots;
  // Raised only after a load has failed; an absent cluster is not a failure.
  std::unique_ptr<std::atomic<bool>[]> failed;
  std::mutex memo_mutex;
  std::vector<std::optional<std::string>> texts;  // behind memo_mutex
  const ClusterOctree empty;                      // every absent cluster's slot
  detail::MemoryBudget budget;                    // the loaded and loading clusters' bytes
};

// Partial clusters at the world's edge are rounded away, and the cap of 4 per axis gives at most
// 64 slots. The slot count comes from per_axis_, so that member must stay declared before shared_.
MasterClusterStore::MasterClusterStore(std::filesystem::path dir, std::uint32_t world_size,
                                       std::uint64_t memory_budget)
    : dir_(std::move(dir)),
      world_size_(world_size),
      per_axis_(std::min(world_size / kClusterEdge, kMaxClustersPerAxis)),
      shared_(std::make_unique<Shared>(per_axis_ * per_axis_ * per_axis_, memory_budget)) {}

// The moves and the destructor are defined here because they need the complete Shared type. Moving
// hands over the pointer, so octree addresses stay valid.
MasterClusterStore::MasterClusterStore(MasterClusterStore&&) noexcept = default;
MasterClusterStore& MasterClusterStore::operator=(MasterClusterStore&&) noexcept = default;
MasterClusterStore::~MasterClusterStore() = default;

// The binary search needs present_ in ascending order, which open_master_cluster_store keeps by
// appending rising indices.
bool MasterClusterStore::is_present(std::uint32_t index) const {
  return std::binary_search(present_.begin(), present_.end(), index);
}

std::uint64_t default_base_terrain_budget() { return detail::read_limits::base_terrain_store(); }

// Only notes which files exist; nothing is read yet. A file added later is not noticed, and one
// whose status cannot be read counts as absent.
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

// Returns null only on failure, filling `error` if one is given. An absent cluster yields the
// shared empty octree instead. The store owns the result, so callers must neither delete it nor
// keep it beyond the store's shared state.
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
  // The acquire pairs with the exchange below, so a thread that sees the pointer also sees the
  // finished octree behind it.
  if (const ClusterOctree* filled = shared.slots[index].load(std::memory_order_acquire)) return filled;

  const std::filesystem::path path = join_path(store.dir_, master_cluster_file_name(index));
  // A failed cluster is never read again. Later callers get the first failure's full text as the
  // message, under the kind Malformed whatever the first kind was.
  if (shared.failed[index].load(std::memory_order_acquire)) {
    if (error != nullptr) {
      // The lock is needed even though the flag is set: a second thread that was loading the same
      // cluster may still be storing its own text.
      std::lock_guard lock(shared.memo_mutex);
      *error = {MasterClusterError::Kind::Malformed, path, *shared.texts[index]};
    }
    return nullptr;
  }

  const ClusterOctree* candidate = &shared.empty;
  std::unique_ptr<ClusterOctree> loaded;
  if (store.is_present(index)) {
    // Runs without a lock, so a slow load does not hold up other clusters. Two threads may
    // therefore load the same cluster at once, each charging the budget for its copy.
    auto chunk = load_master_chunk(path, &shared.budget);
    if (!chunk) {
      {
        std::lock_guard lock(shared.memo_mutex);
        shared.texts[index] = to_string(chunk.error());
      }
      // Must follow the text: a reader that sees the flag dereferences the optional without
      // testing it.
      shared.failed[index].store(true, std::memory_order_release);
      if (error != nullptr) *error = std::move(chunk).error();
      return nullptr;
    }
    loaded = std::make_unique<ClusterOctree>(std::move(chunk).value());
    candidate = loaded.get();
  }
  // Whoever fills the slot first wins; a later result is dropped.
  const ClusterOctree* expected = nullptr;
  // If another thread came first, the exchange leaves the slot alone and puts that thread's
  // pointer in `expected`.
  if (shared.slots[index].compare_exchange_strong(expected, candidate, std::memory_order_acq_rel,
                                                  std::memory_order_acquire)) {
    // The slot owns the octree now and ~Shared deletes it. For an absent cluster `loaded` is null
    // and nothing happens.
    loaded.release();
    return candidate;
  }
  // The losing copy is destroyed on return, so its charge has to go back here.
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

// Separates three outcomes: an error if the cluster fails to load, an empty optional if the node
// size exceeds a cluster and no single root could answer, and otherwise an answer. Voxels outside
// the store are answered from an empty octree.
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

// Like octree_query, but a failed load also becomes an empty optional. Passing no error object
// lets a remembered failure return without taking the lock.
std::optional<ClusterQuery> octree_probe(const MasterClusterStore& store, std::uint32_t x, std::uint32_t y,
                                         std::uint32_t z, std::uint32_t node_size) {
  if (node_size > kClusterEdge) return std::nullopt;
  const std::uint32_t index = master_cluster_index(x, y, z);
  if (index >= store.total()) return answer(cluster_root(outside_octree(), index), x, y, z, node_size);
  const ClusterOctree* octree = resolve_master_cluster(store, index, nullptr);
  if (octree == nullptr) return std::nullopt;
  return answer(cluster_root(*octree, index), x, y, z, node_size);
}

// Returns how many clusters were resolved, or the first error recorded; with several bad files,
// timing decides which. Clusters loaded before a failure stay cached.
Result<std::uint32_t, MasterClusterError> preload_master_clusters(const MasterClusterStore& store) {
  const std::vector<std::uint32_t>& indices = store.present_clusters();
  std::atomic<bool> stop{false};
  std::atomic<std::uint32_t> loaded{0};
  std::mutex first_error_mutex;
  std::optional<MasterClusterError> first_error;

  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, indices.size(), 1),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t i = range.begin(); i != range.end(); ++i) {
                        // Tasks already loading run to their end; the flag only keeps further ones
                        // from starting.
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
