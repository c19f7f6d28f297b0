#pragma once

// Every size at which a save write changes how it makes an entry's new
// content, with the reason for it. plan() (archive/content_plan.hpp) and the
// preparation of world.xml (edits/world_rewrite.hpp) decide by these.

#include <cstddef>
#include <cstdint>

namespace stationeers::detail {

// Entries this large are compressed by us on all cores and handed to the ZIP
// writer already deflated, which it then copies as they are; smaller ones the
// ZIP writer compresses itself. Both use level 6 with the same zlib settings.
// A content's size is known only once read: up to this much of it is read
// before the choice is made.
inline constexpr std::size_t kParallelDeflateBytes = std::size_t{8} << 20;

// The chunks of the parallel Deflate: each is primed with the 32 KiB before
// it and ends on a byte boundary, and each takes one core while it is
// compressed.
inline constexpr std::size_t kDeflateChunkBytes = std::size_t{4} << 20;

// A world.xml under this is read whole: it is held with its rewrite (and,
// once that is kParallelDeflateBytes or more, the chunks of its parallel
// Deflate). A larger one is rewritten as it is inflated.
inline constexpr std::size_t kWholeWorldBytes = std::size_t{32} << 20;

// The Deflate stream of a streamed world.xml rewrite that is held until the
// archive is written: a 200 MB world.xml makes about 8 MB. A longer one (a
// gigabyte of world text, or text that hardly compresses) is let go, and the
// rewrite made again from the save as the archive is written.
inline constexpr std::uint64_t kHeldDeflateBytes = std::uint64_t{32} << 20;

// Inflating an entry ahead of its reader: measured on the 200 MB world,
// pieces of the tokenizer's window and a ring of eight read fastest. Smaller
// pieces cost more hand-overs (each wake-up is a system call on both sides),
// pieces of a megabyte no longer stay in the cache between the two threads.
inline constexpr std::size_t kReadAheadPiece = std::size_t{256} << 10;
inline constexpr std::size_t kReadAheadPieces = 8;

}  // namespace stationeers::detail
