#include "archive/zip_entry_source.hpp"

#include <algorithm>
#include <utility>

namespace stationeers::detail {

template class GuardedSource<StreamedEntry>;

zip_int64_t StreamedEntry::handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
  switch (command) {
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
    case ZIP_SOURCE_STAT:
      return stat(static_cast<zip_stat_t*>(data));
    case ZIP_SOURCE_OPEN:
      return mode_ != Mode::Unopened || start() ? 0 : -1;
    case ZIP_SOURCE_READ:
      return read_stream(static_cast<char*>(data), length);
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&error_, data, length);
    default:
      zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

zip_int64_t StreamedEntry::fail(SaveArchiveError error) {
  failure_.set(std::move(error));
  zip_error_set(&error_, ZIP_ER_READ, 0);
  return -1;
}

bool StreamedEntry::start() {
  if (plan(entry_) == DeflateWay::Held) {
    mode_ = Mode::Spooled;
    size_ = entry_.deflated->input_size;
    compressed_ = entry_.deflated->size();
    crc_ = entry_.deflated->crc;
    return true;
  }
  auto opened = entry_.open(save_);
  if (!opened) return fail(std::move(opened).error()) == 0;
  content_ = std::move(opened).value();
  ahead_.emplace(*content_, kParallelDeflateBytes);
  if (ahead_->large()) {
    mode_ = Mode::Deflated;
    deflate_ = std::make_unique<StreamedDeflate>(*ahead_, static_cast<int>(kDeflateLevel));
    return true;
  }
  if (auto failed = content_->failure()) return fail(std::move(*failed)) == 0;
  mode_ = Mode::Whole;
  content_.reset();
  return true;
}

zip_int64_t StreamedEntry::stat(zip_stat_t* stat) {
  if (mode_ == Mode::Unopened && !start()) return -1;
  zip_stat_init(stat);
  auto set = [stat](std::uint64_t size, std::uint64_t comp_size, zip_uint16_t method) {
    stat->size = size;
    stat->comp_size = comp_size;
    stat->comp_method = method;
    stat->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD;
  };
  switch (mode_) {
    case Mode::Unopened:
    case Mode::Whole: {
      // As a buffer of the bytes would tell it.
      const std::uint64_t size = ahead_ ? ahead_->head().size() : 0;
      set(size, size, ZIP_CM_STORE);
      stat->encryption_method = ZIP_EM_NONE;
      stat->valid |= ZIP_STAT_ENCRYPTION_METHOD;
      break;
    }
    case Mode::Deflated: {
      // Until it is written: what it should come to, which the writer then
      // plans its headers by, as it did when it was given the bytes. A size
      // the classic headers cannot hold (a damaged save's record, or an
      // entry that will fail) says no more than that it is large.
      std::uint64_t expected = content_->expected_size();
      if (expected > kMaxZip32Size) expected = kMaxDeflateSizeWithoutZip64;
      set(expected, expected, ZIP_CM_DEFLATE);
      break;
    }
    case Mode::Ended:
    case Mode::Spooled:
      set(size_, compressed_, ZIP_CM_DEFLATE);
      stat->crc = crc_;
      stat->valid |= ZIP_STAT_CRC;
      break;
  }
  return sizeof(*stat);
}

zip_int64_t StreamedEntry::read_stream(char* data, zip_uint64_t length) {
  if (mode_ == Mode::Unopened && !start()) return -1;
  const std::size_t size = static_cast<std::size_t>(std::min<zip_uint64_t>(length, kWritePiece));
  switch (mode_) {
    case Mode::Unopened:
    case Mode::Ended:
      return 0;
    case Mode::Whole:
      return static_cast<zip_int64_t>(ahead_->read(data, size));
    case Mode::Spooled: {
      const std::size_t n = entry_.deflated->copy(given_, data, size);
      given_ += n;
      return static_cast<zip_int64_t>(n);
    }
    case Mode::Deflated:
      break;
  }
  if (const std::size_t n = deflate_->read(data, size)) {
    compressed_ += n;
    return static_cast<zip_int64_t>(n);
  }
  // The end of the stream; it is whole only if the content was.
  if (auto failed = content_->failure()) return fail(std::move(*failed));
  if (const auto& failed = deflate_->failure()) return fail(start_error(temp_path_, entry_.name, to_string(*failed)));
  size_ = deflate_->input_size();
  crc_ = deflate_->crc();
  if (size_ > kMaxZip32Size) return fail(start_error(temp_path_, entry_.name, needs_zip64(size_)));
  mode_ = Mode::Ended;
  // Its memory is free for the entries after it.
  deflate_.reset();
  ahead_.reset();
  content_.reset();
  return 0;
}

}  // namespace stationeers::detail
