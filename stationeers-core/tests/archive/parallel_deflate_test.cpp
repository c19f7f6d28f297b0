/*
 * Checks chunked raw deflate against zlib itself, in two forms: deflate_raw over an input held
 * whole, and StreamedDeflate over an input that arrives in pieces. The first is judged by
 * inflating its result, by its CRC-32 and by the stream zlib makes in one call. The second is then
 * judged by the first, which it must match byte for byte, also in how it fails. A reader of the
 * streamed form reads until it gets 0 and only then asks for the failure, the CRC and the input
 * size.
 */
#include "archive/parallel_deflate.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <string>

#include "support/piece_source.hpp"

namespace stationeers::detail {
namespace {

// Negative window bits make zlib expect raw deflate data, without the zlib header and trailer. The
// 16 spare bytes let a stream that is slightly too long still reach its end, so that it shows up
// as a wrong result and not as a lack of room. They also give an empty input a buffer that is not
// empty.
std::string inflate_raw(const std::string& deflated, std::size_t expected_size) {
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, -MAX_WBITS), Z_OK);
  std::string out(expected_size + 16, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
  stream.avail_in = static_cast<uInt>(deflated.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END) << "the joined chunks end as one stream";
  EXPECT_EQ(stream.avail_in, 0u) << "nothing follows the stream's end";
  out.resize(stream.total_out);
  inflateEnd(&stream);
  return out;
}

// With deflateBound bytes of room, a single deflate call with Z_FINISH takes the whole input and
// ends the stream, so no loop is needed. The window, memory level 9 and strategy shape the output
// as much as the level does: the byte comparison with deflate_raw holds only while both sides use
// the same ones.
std::string one_call_stream(const std::string& bytes, int level) {
  z_stream stream{};
  deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// World-like text with repeats far apart, so a chunk's dictionary matters.
std::string sample(std::size_t bytes) {
  // The ids step through the residues of the prime 100003, so none comes twice within the sizes
  // used here, while the item names come round every 37 records. The last record is cut wherever
  // the size falls.
  std::string text;
  for (int i = 0; text.size() < bytes; ++i) {
    text += "<ThingSaveData><ReferenceId>" + std::to_string(i * 7919 % 100003) + "</ReferenceId><PrefabName>Item" +
            std::to_string(i % 37) + "</PrefabName></ThingSaveData>\n";
  }
  text.resize(bytes);
  return text;
}

TEST(ParallelDeflate, ChunksJoinIntoOneStreamOfTheInput) {
  struct Row {
    const char* name;
    std::size_t bytes;
    std::size_t chunk;
  };
  // The sizes sit on the edges of the cutting: 120000 bytes are exactly three chunks of 40000, and
  // one byte more makes a fourth chunk of a single byte. With chunks of 1000 bytes, deflate's 32
  // KiB window spans more than 32 of them.
  const Row rows[] = {
      {"many chunks", 1 << 20, 40000},      {"chunk smaller than the window", 300000, 1000},
      {"exact multiple", 120000, 40000},    {"one byte over a multiple", 120001, 40000},
      {"empty", 0, 40000},                  {"single byte chunks", 50, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string input = sample(row.bytes);
    auto deflated = deflate_raw(input, 6, row.chunk);
    ASSERT_TRUE(deflated.has_value()) << to_string(deflated.error());
    EXPECT_EQ(inflate_raw(deflated->data, input.size()), input);
    EXPECT_EQ(deflated->crc, static_cast<std::uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(input.data()),
                                                              static_cast<uInt>(input.size()))));
  }
}

TEST(ParallelDeflate, OneChunkIsZlibsOneCallStreamAtTheGivenLevel) {
  const std::string input = sample(200000);
  auto deflated = deflate_raw(input, 6, input.size());
  ASSERT_TRUE(deflated.has_value());
  EXPECT_EQ(deflated->data, one_call_stream(input, 6));
  // The level 1 stream has to differ, or the equality above would not show that the given level is
  // the one used.
  EXPECT_NE(deflated->data, one_call_stream(input, 1));
}

TEST(ParallelDeflate, PrimedChunksCompressAboutAsWellAsOneStream) {
  const std::string input = sample(4 << 20);
  // 4 MiB in chunks of 256 KiB make 16 chunks, so there are 15 joins where matches would be lost
  // without a dictionary.
  auto chunked = deflate_raw(input, 6, 256 << 10);
  ASSERT_TRUE(chunked.has_value());
  const std::size_t whole = one_call_stream(input, 6).size();
  EXPECT_LT(chunked->data.size(), whole + whole / 50) << "the dictionary keeps the loss under 2%";
}

using PieceInput = testing::BasicPieceSource<ByteSource>;

// Read in pieces, the input gives the very stream of deflate_raw over it
// whole: the same cuts, the same dictionaries, whatever the pieces and however
// few chunks are held at once.
TEST(StreamedDeflate, GivesTheStreamOfTheWholeInput) {
  struct Row {
    const char* name;
    std::size_t bytes;
    std::size_t chunk;
    std::size_t piece;       // of the input
    std::size_t max_chunks;  // 0: the pool's own number
    std::size_t read_size;   // of the reader of the stream
  };
  // The piece sizes fall out of step with the chunks, as 777 bytes against 40000, so a chunk has
  // to be gathered from many reads and a piece can straddle a cut. In the row with one chunk held,
  // 300000 bytes still need eight chunks, one after the other.
  const Row rows[] = {
      {"many chunks", 1 << 20, 40000, 4096, 0, 8192},
      {"one chunk held at a time", 300000, 40000, 777, 1, 100},
      {"chunk smaller than the window", 300000, 1000, 333, 3, 8192},
      {"exact multiple", 120000, 40000, 40000, 2, 1 << 20},
      {"one byte over a multiple", 120001, 40000, 1, 0, 4096},
      {"input smaller than a chunk", 5000, 40000, 100, 0, 3},
      {"empty", 0, 40000, 10, 0, 8192},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string input = sample(row.bytes);
    auto whole = deflate_raw(input, 6, row.chunk);
    ASSERT_TRUE(whole.has_value()) << to_string(whole.error());
    PieceInput pieces(input, row.piece);
    StreamedDeflate streamed(pieces, 6, row.chunk, row.max_chunks);
    std::string out;
    std::string buffer(row.read_size, '\0');
    while (const std::size_t n = streamed.read(buffer.data(), buffer.size())) out.append(buffer.data(), n);
    EXPECT_FALSE(streamed.failure()) << to_string(*streamed.failure());
    EXPECT_EQ(out, whole->data);
    EXPECT_EQ(streamed.crc(), whole->crc);
    EXPECT_EQ(streamed.input_size(), input.size());
    EXPECT_EQ(streamed.read(buffer.data(), buffer.size()), 0u) << "the end stays the end";
  }
}

// A stream given up half way (the archive failed to be written) leaves
// nothing running: the chunks still being compressed are waited for.
TEST(StreamedDeflate, LeftHalfReadWaitsForItsChunks) {
  const std::string input = sample(2 << 20);
  PieceInput pieces(input, 65536);
  // The input makes 21 chunks, of which at most six are held, so a read of 100 bytes leaves most
  // of the work undone.
  auto streamed = std::make_unique<StreamedDeflate>(pieces, 6, 100000, 6);
  char buffer[100];
  ASSERT_GT(streamed->read(buffer, sizeof buffer), 0u);
  // The destructor runs here, while the source and its input are still alive. Nothing is expected
  // afterwards: a hang or a crash is how this test would fail.
  streamed.reset();
}

// A level zlib refuses fails both ways alike, with zlib's text for its code,
// and the streamed one gives nothing of the stream.
TEST(StreamedDeflate, FailsAsTheWholeDeflateFails) {
  const std::string input = sample(150000);
  // The first size cuts the input into four chunks and the second leaves it as one, so the refusal
  // is met with several chunks and with a single one.
  for (const std::size_t chunk : {std::size_t{40000}, std::size_t{1} << 20}) {
    SCOPED_TRACE(chunk);
    auto whole = deflate_raw(input, 42, chunk);
    ASSERT_FALSE(whole.has_value());
    EXPECT_EQ(whole.error().zlib_code, Z_STREAM_ERROR);
    EXPECT_EQ(to_string(whole.error()), std::string("deflate: ") + zError(Z_STREAM_ERROR));
    PieceInput pieces(input, 4096);
    StreamedDeflate streamed(pieces, 42, chunk, 2);
    std::string buffer(8192, '\0');
    // A failure reads like an end, as 0 bytes, so only failure() tells the two apart.
    EXPECT_EQ(streamed.read(buffer.data(), buffer.size()), 0u);
    ASSERT_TRUE(streamed.failure().has_value());
    EXPECT_EQ(streamed.failure()->zlib_code, Z_STREAM_ERROR);
    EXPECT_EQ(to_string(*streamed.failure()), to_string(whole.error()));
  }
}

}  // namespace
}  // namespace stationeers::detail
