/*
 * Rewrites world.xml with the edits and hands the save writer a replacement for it.
 * prepare_world_rewrite inflates the entry on one thread and rewrites it on another, whole or as a
 * stream, and reports a failure before there is anything to replace with. world_replacement then
 * picks from what was kept: plain bytes, a Deflate stream, or a callback that opens the entry
 * again. In that last case RewrittenWorld repeats the rewrite while the writer reads, so the edits
 * must not change in between.
 */
#include "edits/world_rewrite.hpp"

#include <memory>
#include <string>
#include <utility>

#include "archive/entry_read_ahead.hpp"
#include "archive/zip_archive.hpp"
#include "detail/read_ahead.hpp"
#include "edits/xml_rewrite_stream.hpp"
#include "world/world_xml_stream.hpp"

namespace stationeers::detail {

namespace {

constexpr std::string_view kWorldXml = "world.xml";

// world.xml rewritten for the save writer as it is inflated again from the
// save, the file the first read read.
class RewrittenWorld final : public EntryContent {
 public:
  // Each member wraps the one before it, so the initialisers follow the declaration order;
  // rewritten_ keeps a reference to source_, which ties the object to one address.
  RewrittenWorld(EntryStream stream, const std::filesystem::path& shown, std::uint64_t size, const EditMap& edits)
      : stream_(std::move(stream)), source_(stream_), rewritten_(source_, edits, kWorldXmlWindow),
        shown_(shown), size_(size) {}

  std::size_t read(char* buffer, std::size_t size) override { return rewritten_.read(buffer, size); }
  std::optional<SaveArchiveError> failure() const override {
    std::string message;
    // An entry that fails to inflate ends the text early, which the rewrite can report as a fault
    // of its own, so the entry's failure is asked for first.
    if (const auto& entry = stream_.failure()) {
      message = to_string(*entry);
    } else if (const auto& rewrite = rewritten_.failure()) {
      message = rewrite->message;
    } else {
      return std::nullopt;
    }
    return archive_error(shown_, kWorldXml, EntryReadFailure{EntryReadStep::Read, std::move(message)});
  }
  std::uint64_t expected_size() const override { return size_; }

 private:
  EntryStream stream_;
  EntrySource<EntryStream> source_;
  RewrittenInput rewritten_;
  const std::filesystem::path& shown_;
  std::uint64_t size_;
};

}  // namespace

Result<PreparedWorld, WorldRewriteError> prepare_world_rewrite(SaveArchive& archive, const EditMap& edits,
                                                               const WorldRewriteLimits& limits) {
  auto stream = archive.zip().open_entry(kWorldXml, entry_limit(kWorldXml));
  if (!stream) return unexpected(archive_error(archive.path(), kWorldXml, std::move(stream).error()));
  // Inflated ahead on a thread of its own while the text is rewritten: only
  // this read uses the archive until the rewrite is prepared.
  EntryReadAhead inflater(*stream);
  // Looks at the inflater at the moment of the call, so it speaks for the entire entry only once
  // that has been read to its end.
  auto entry_failure = [&]() -> std::optional<SaveArchiveError> {
    const auto& failure = inflater.failure();
    if (!failure) return std::nullopt;
    return archive_error(archive.path(), kWorldXml, EntryReadFailure{EntryReadStep::Read, to_string(*failure)});
  };
  EntrySource source(inflater);
  ReadAhead ahead(source, limits.whole_bytes);
  PreparedWorld world;
  if (!ahead.large()) {
    if (auto failed = entry_failure()) return unexpected(std::move(*failed));
    auto rewritten = rewrite_xml_entry(ahead.head(), edits);
    if (!rewritten) return unexpected(std::move(rewritten).error());
    world.result = std::move(rewritten).value();
    world.size = world.result.bytes.size();
    return world;
  }
  RewrittenInput rewritten(ahead, edits, kWorldXmlWindow);
  // Reading the rewrite here is what pulls the text through the tokenizer; result() and given()
  // below are complete only after it.
  world.content = prepare_content(rewritten, limits.held_deflate_bytes);
  // The rest of the entry, if the rewrite stopped short: its failure comes first.
  inflater.drain();
  if (auto failed = entry_failure()) return unexpected(std::move(*failed));
  if (const auto& failed = rewritten.failure()) return unexpected(*failed);
  world.result = rewritten.result().value();  // the whole output was read
  // result.bytes is empty on this path, so the size is the count of what read() gave.
  world.size = rewritten.given();
  return world;
}

Replacement world_replacement(const PreparedWorld& world, const std::filesystem::path& shown, const EditMap& edits) {
  if (!world.content) return {kWorldXml, world.result.bytes, {}};
  switch (world.content->form) {
    case ContentForm::InMemory:
      return {kWorldXml, world.content->whole(), {}};
    case ContentForm::Deflated:
      return {kWorldXml, {}, {}, &world.content->deflated};
    case ContentForm::FromSave:
      break;
  }
  // Made again from the save when the writer reaches it.
  return {kWorldXml, {}, [&shown, &world, &edits](ZipArchive& zip) {
            auto stream = zip.open_entry(kWorldXml, entry_limit(kWorldXml));
            if (!stream) {
              return Result<std::unique_ptr<EntryContent>, SaveArchiveError>(
                  unexpected(archive_error(shown, kWorldXml, std::move(stream).error())));
            }
            // The size counted by the first pass goes along as expected_size(), known before this
            // second pass gives a byte.
            return Result<std::unique_ptr<EntryContent>, SaveArchiveError>(
                std::make_unique<RewrittenWorld>(std::move(stream).value(), shown, world.size, edits));
          }};
}

}  // namespace stationeers::detail
