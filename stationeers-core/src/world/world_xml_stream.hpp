#pragma once

// world.xml read in pieces: the summary and the detail take its bytes as they
// are inflated, through a small window, and never hold the whole text. The
// entry is inflated ahead on a thread of its own while the text is parsed.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "archive/entry_read_ahead.hpp"
#include "archive/zip_archive.hpp"
#include "stationeers/archive/save_archive.hpp"
#include "stationeers/result.hpp"
#include "stationeers/world/world_xml_error.hpp"
#include "stationeers/xml/tokenizer.hpp"

namespace stationeers::detail {

// The window the readers of world.xml start with. Large enough that a refill
// is rare beside the events it holds, small enough to stay in the cache.
inline constexpr std::size_t kWorldXmlWindow = std::size_t{256} << 10;

// An open entry (an EntryStream, or an EntryReadAhead over one) as the
// tokenizer's source.
template <class Stream>
class EntrySource final : public ByteSource {
 public:
  explicit EntrySource(Stream& stream) : stream_(stream) {}
  std::size_t read(char* buffer, std::size_t size) override { return stream_.read(buffer, size); }

 private:
  Stream& stream_;
};

// Streams the archive's world.xml through `parse`, called as
// parse(ByteSource&, std::uint64_t size_hint) and giving a
// Result<Value, WorldXmlError>. The answer is what reading the entry whole and
// then parsing it gives: a failure of the entry anywhere in it (its size
// limit, its checksum, the read) comes before any fault of the text.
template <class Value, class Parse>
Result<Value, LoadWorldError> stream_world_xml(SaveArchive& archive, Parse&& parse) {
  constexpr std::string_view kEntry = "world.xml";
  auto stream = archive.zip().open_entry(kEntry, entry_limit(kEntry));
  if (!stream) return unexpected(load_world_error(archive_error(archive.path(), kEntry, std::move(stream).error())));
  EntryReadAhead ahead(*stream);
  EntrySource source(ahead);
  auto value = parse(static_cast<ByteSource&>(source), ahead.size_hint());
  if (!value) ahead.drain();
  if (const auto& failure = ahead.failure()) {
    return unexpected(load_world_error(
        archive_error(archive.path(), kEntry, EntryReadFailure{EntryReadStep::Read, to_string(*failure)})));
  }
  if (!value) return unexpected(load_world_error(std::move(value).error()));
  return std::move(value).value();
}

}  // namespace stationeers::detail
