// Content decoding: coding lists, stacked codings undone last-first, the failure texts,
// and the output bound that defuses decompression bombs.

#include <gtest/gtest.h>

#include <brotli/encode.h>
#include <zlib.h>
#include <zstd.h>

#include "core/http/decoding/content_decoding.h"
#include "tests/core/http/compress_fixtures.h"

namespace corvanite {
namespace {

using namespace testing::compress;

// Compresses short texts with the fixture helpers, passes them to decode_content with a
// Content-Encoding header, and compares the result with the plain text. Bodies travel as shared
// immutable strings, so a test can check by pointer that nothing was copied. The header splitter
// is pinned first by itself, because the later tests rely on its trimming and lower-casing. The
// later tests cover single and stacked codings, error texts, and the output bound with its cut
// flag.
SharedBytes bytes(std::string text) { return std::make_shared<const std::string>(std::move(text)); }

TEST(ContentCodings, SplitTrimLowerAndDropEmpty) {
  // The bytes E2 80 83 are U+2003 EM SPACE in UTF-8, so trimming has to cover more than ASCII
  // blanks. The literal is split before "br" because b is a hex digit and would otherwise be read
  // as part of the \x83 escape.
  EXPECT_EQ(split_content_codings(" GZIP ,, x-Gzip,\xE2\x80\x83" "br\t"),
            (std::vector<std::string>{"gzip", "x-gzip", "br"}));
  EXPECT_TRUE(split_content_codings(" , ,").empty());
  EXPECT_TRUE(split_content_codings("").empty());
}

TEST(ContentDecoding, EachCodingAndItsSpellings) {
  const std::string text = "hello, decoded world";
  // "deflate" has to accept both a zlib-wrapped and a raw stream, and a list with no names in it
  // acts like identity. The last row joins two gzip members, "hello" and the rest, which must come
  // out as one text.
  struct Case {
    std::string header;
    std::string encoded;
  } cases[] = {
      {"gzip", gzip(text)},          {"GZIP", gzip(text)},          {" x-gzip ", gzip(text)},
      {"Deflate", zlib_wrap(text)},  {"deflate", raw_deflate(text)}, {"br", brotli(text)},
      {"zstd", zstd(text)},          {"identity", text},             {" , ,", text},
      {"identity, gzip", gzip(text)}, {"gzip", gzip(text.substr(0, 5)) + gzip(text.substr(5))},
  };
  for (const auto& c : cases) {
    auto decoded = decode_content(bytes(c.encoded), c.header);
    ASSERT_TRUE(decoded) << c.header << ": " << decoded.error();
    EXPECT_EQ(**decoded, text) << c.header;
  }
}

TEST(ContentDecoding, NothingToUndoSharesTheRawBuffer) {
  auto raw = bytes("same");
  // Comparing the pointers, not the text, is what proves that no copy was made.
  EXPECT_EQ(decode_content(raw, "identity")->get(), raw.get());
  EXPECT_EQ(decode_content(raw, "")->get(), raw.get());
}

TEST(ContentDecoding, StackedCodingsUndoTheLastListedFirst) {
  const std::string text = "stacked";
  // The header lists codings in the order they were applied: gzip ran first and brotli wrapped it,
  // so brotli has to come off first.
  auto gzip_then_br = decode_content(bytes(brotli(gzip(text))), "gzip, br");
  ASSERT_TRUE(gzip_then_br) << gzip_then_br.error();
  EXPECT_EQ(**gzip_then_br, text);
  auto br_then_gzip = decode_content(bytes(gzip(brotli(text))), "br, gzip");
  ASSERT_TRUE(br_then_gzip) << br_then_gzip.error();
  EXPECT_EQ(**br_then_gzip, text);
  auto three = decode_content(bytes(zstd(zlib_wrap(gzip(text)))), "gzip,deflate,zstd");
  ASSERT_TRUE(three) << three.error();
  EXPECT_EQ(**three, text);
  // The wrong order fails on the outer coding.
  EXPECT_TRUE(decode_content(bytes(brotli(gzip(text))), "br, gzip").error().starts_with("failed to decode 'gzip' body: "));
}

TEST(ContentDecoding, UnsupportedCodingsKeepNothing) {
  const std::string text = "x";
  EXPECT_EQ(decode_content(bytes("raw"), "compress").error(), "unsupported Content-Encoding 'compress'");
  EXPECT_EQ(decode_content(bytes(gzip(text)), "gzip, Compress").error(), "unsupported Content-Encoding 'compress'");
  // The gzip layer listed last could be undone, but the unsupported coding below it still turns
  // the whole result into an error.
  EXPECT_EQ(decode_content(bytes(gzip(text)), "compress, gzip").error(), "unsupported Content-Encoding 'compress'");
  EXPECT_EQ(decode_content(bytes("raw"), "snappy").error(), "unsupported Content-Encoding 'snappy'");
}

TEST(ContentDecoding, CorruptInputGivesTheDecodeTextNeverACrash) {
  const std::string text(5000, 'q');
  std::string flipped = gzip(text);
  // A gzip member ends with four CRC bytes and four length bytes, so size - 6 is the third CRC
  // byte. The compressed data itself stays intact, and only a decoder that checks the trailer
  // fails here.
  flipped[flipped.size() - 6] ^= 0x55;  // the CRC trailer no longer matches
  struct Case {
    std::string header;
    std::string body;
  } cases[] = {
      {"gzip", "definitely not gzip"},
      {"gzip", gzip(text).substr(0, 20)},  // cut short
      {"gzip", flipped},
      {"deflate", "\xff\xff\xff garbage"},
      {"br", "\xff\xff\xff\xff garbage"},
      {"br", brotli(text).substr(0, 4)},
      {"zstd", "not a zstd frame"},
      {"zstd", zstd(text).substr(0, 12)},
      {"gzip", std::string(1, '\x1f')},
  };
  for (const auto& c : cases) {
    auto decoded = decode_content(bytes(c.body), c.header);
    ASSERT_FALSE(decoded) << c.header;
    EXPECT_TRUE(decoded.error().starts_with("failed to decode '" + c.header + "' body: ")) << decoded.error();
    // The message must be longer than its prefix, so that a reason always follows the colon.
    EXPECT_GT(decoded.error().size(), ("failed to decode '" + c.header + "' body: ").size()) << decoded.error();
  }
}

TEST(ContentDecoding, EveryStepStopsAtTheOutputBound) {
  const std::string text(100'000, 'z');
  for (auto [header, body] : std::vector<std::pair<std::string, std::string>>{
           {"gzip", gzip(text)}, {"deflate", zlib_wrap(text)}, {"br", brotli(text)}, {"zstd", zstd(text)}}) {
    bool cut = false;
    // Reaching the bound is a success with shortened data, not an error. The flag starts as false,
    // so a true value can only come from the call.
    auto decoded = decode_content(bytes(body), header, 1000, &cut);
    ASSERT_TRUE(decoded) << header << ": " << decoded.error();
    EXPECT_EQ(**decoded, text.substr(0, 1000)) << header;
    EXPECT_TRUE(cut) << header;
  }
}

// A body that decodes to exactly the bound, or less, was not cut; in stacked codings a
// cut in any step counts.
TEST(ContentDecoding, CutIsReportedOnlyWhenDataWasLeft) {
  for (std::size_t size : {std::size_t{1000}, std::size_t{65536}, std::size_t{200'000}}) {
    const std::string text(size, 'q');
    for (auto [header, body] : std::vector<std::pair<std::string, std::string>>{
             {"gzip", gzip(text)}, {"deflate", zlib_wrap(text)}, {"deflate", raw_deflate(text)},
             {"br", brotli(text)}, {"zstd", zstd(text)}, {"gzip, br", brotli(gzip(text))}}) {
      // With the bound equal to the size, the output is full just as the stream ends, which must
      // not count as a cut. The second bound leaves one spare byte.
      for (std::uint64_t bound : {std::uint64_t{size}, std::uint64_t{size + 1}}) {
        // Starts as true, so the call has to clear the flag and not merely leave it alone.
        bool cut = true;
        auto decoded = decode_content(bytes(body), header, bound, &cut);
        ASSERT_TRUE(decoded) << header << ": " << decoded.error();
        EXPECT_EQ((*decoded)->size(), size) << header;
        EXPECT_FALSE(cut) << header << " size " << size << " bound " << bound;
      }
    }
  }
  bool cut = false;
  const std::string twice = gzip("abc") + gzip("def");  // a second member past the bound
  // The bound of 3 is used up exactly at the end of the first member, so the decoder has to notice
  // the input that follows it.
  EXPECT_EQ(**decode_content(bytes(twice), "gzip", 3, &cut), "abc");
  EXPECT_TRUE(cut);
}

TEST(ContentDecoding, GigabyteZeroBombIsCutAtTheBodyLimit) {
  // 1 GiB of zeros compresses to about 1 MiB; the decoder may keep only 256 MiB of it.
  const std::string bomb = gzip_zeros(std::uint64_t{1} << 30);
  ASSERT_LT(bomb.size(), 2u * 1024 * 1024);
  // No bound is passed, so this exercises the default one.
  auto decoded = decode_content(bytes(bomb), "gzip");
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ((*decoded)->size(), kMaxResponseBodyBytes);
  EXPECT_EQ((*decoded)->find_first_not_of('\0'), std::string::npos);
  // Size alone would not show the memory held: a string that grows by doubling could reserve far
  // more than it contains. The slack allowed is 64 KiB.
  EXPECT_LE((*decoded)->capacity(), kMaxResponseBodyBytes + 64 * 1024);
}

}  // namespace
}  // namespace corvanite
