/*
 * Checks Base64 and hex coding, digests, HMACs and random bytes, mostly with tables of inputs and
 * exact expected results. The Base64 tests go from encoding to a decoder that answers a fault with
 * an empty optional, then to a checked decoder that puts the fault into words. Those words are
 * compared literally, so the texts are part of what is tested. Random output has no expected value
 * and is judged by its size and by how many zero bytes it holds. The tests share no state and can
 * run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "core/util/base64.h"
#include "core/util/crypto.h"
#include "core/util/hex.h"

namespace corvanite {
namespace {

// One left-over byte takes two symbols and two padding signs, two bytes take three symbols and one
// sign; the URL form drops the padding. The last row is where the alphabets differ: fb ff bf
// splits into the six-bit values 62, 63, 62, 63, which are +/+/ in one and -_-_ in the other.
TEST(Base64, EncodesTheStandardVectorsInBothAlphabets) {
  struct Case {
    std::string bytes, standard, url;
  } cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/", "-_-_"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(c.bytes), c.standard);
    EXPECT_EQ(base64url_encode(c.bytes), c.url);
    EXPECT_EQ(base64_decode(c.standard), c.bytes) << c.standard;
    EXPECT_EQ(base64_decode(c.url, Base64Alphabet::Url), c.bytes) << c.url;
  }
}

// Padding may be left out, but when present it must fill the group exactly: Zg needs two signs, so
// one or three are refused. Either accepts symbols of both alphabets within one text.
TEST(Base64, DecodingRefusesWhatIsNotBase64) {
  struct Case {
    std::string text;
    Base64Alphabet alphabet;
    std::optional<std::string> bytes;
  } cases[] = {
      {"Zm9vYg", Base64Alphabet::Standard, "foob"},  // padding is optional
      {"-_-_", Base64Alphabet::Standard, std::nullopt},
      {"+/+/", Base64Alphabet::Url, std::nullopt},
      {"+/-_", Base64Alphabet::Either, "\xfb\xff\xbf"},
      {"Zm9v\nYg==", Base64Alphabet::Standard, std::nullopt},  // no whitespace
      {"Zg=", Base64Alphabet::Standard, std::nullopt},         // padding that does not complete a group
      {"Zg===", Base64Alphabet::Standard, std::nullopt},
      {"Z", Base64Alphabet::Standard, std::nullopt},  // one symbol cannot hold a byte
      {"Zm=9", Base64Alphabet::Standard, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(base64_decode(c.text, c.alphabet), c.bytes) << c.text;
}

// Symbols are reported by byte value and zero-based offset: 32 is the space and 61 the equals
// sign. A padding sign with data after it, as in Zm=9, counts as a wrong symbol and not as wrong
// padding.
TEST(Base64, CheckedDecodingNamesTheFirstFault) {
  struct Case {
    std::string text;
    Base64Alphabet alphabet;
    Base64Padding padding;
    std::expected<std::string, std::string> result;
  } cases[] = {
      {"Zm9vYg==", Base64Alphabet::Standard, Base64Padding::Required, "foob"},
      {"Zm9vYg", Base64Alphabet::Standard, Base64Padding::Required, std::unexpected("Invalid padding")},
      {"Zm9vYg", Base64Alphabet::Url, Base64Padding::Refused, "foob"},
      {"Zm9vYg==", Base64Alphabet::Url, Base64Padding::Refused, std::unexpected("Invalid padding")},
      {"Zm9vYg", Base64Alphabet::Standard, Base64Padding::Optional, "foob"},
      {"Zm9v Yg", Base64Alphabet::Standard, Base64Padding::Optional, std::unexpected("Invalid symbol 32, offset 4.")},
      {"Zm=9", Base64Alphabet::Standard, Base64Padding::Optional, std::unexpected("Invalid symbol 61, offset 2.")},
      {"-_-_", Base64Alphabet::Standard, Base64Padding::Required, std::unexpected("Invalid symbol 45, offset 0.")},
      {"Zm9vY", Base64Alphabet::Url, Base64Padding::Refused, std::unexpected("Invalid input length: 5")},
      {"Zg===", Base64Alphabet::Standard, Base64Padding::Optional, std::unexpected("Invalid padding")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_decode_checked(c.text, c.alphabet, c.padding), c.result) << c.text;
  }
}

// In aGk the three symbols carry 18 bits, 16 for "hi" and two spare zeros. The final l is one
// higher than k, which sets a spare bit, so aGl= is refused and names 108, the byte value of l. Zh
// likewise has a bit set among its four spare ones. The length in a message leaves out the
// padding, hence 1 for a===.
TEST(Base64, CanonicalDecodingRefusesBitsBeyondTheLastByte) {
  struct Case {
    std::string text;
    std::expected<std::string, std::string> result;
  } cases[] = {
      {"aGk=", "hi"},
      {"aGk", "hi"},
      {"aGl=", std::unexpected("Invalid last symbol 108, offset 2.")},
      {"Zh", std::unexpected("Invalid last symbol 104, offset 1.")},
      {"Zm9vYmFy", "foobar"},
      {"a===", std::unexpected("Invalid input length: 1")},
      {"aGk==", std::unexpected("Invalid padding")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_decode_checked(c.text, Base64Alphabet::Standard, Base64Padding::Optional,
                                    Base64LastBits::MustBeZero),
              c.result)
        << c.text;
  }
}

// The scan goes from the left, so in "a g0" the space at 1 is reported and not the g at 2. Quotes
// and control characters appear escaped in the message. The 00ff row gives its length explicitly
// because a plain literal would end at the zero byte.
TEST(Hex, DecodingNamesTheFirstFault) {
  struct Case {
    std::string text;
    std::expected<std::string, std::string> result;
  } cases[] = {
      {"", ""},
      {"4a4B", "JK"},
      {"00ff", std::string("\x00\xff", 2)},
      {"abc", std::unexpected("Odd number of digits")},
      {"abcdgf", std::unexpected("Invalid character 'g' at position 4")},
      {"a g0", std::unexpected("Invalid character ' ' at position 1")},
      {"0\n", std::unexpected("Invalid character '\\n' at position 1")},
      {"'0", std::unexpected("Invalid character '\\'' at position 0")},
      {"0\x7f", std::unexpected("Invalid character '\\u{7f}' at position 1")},
      {"\xc3\xa9", std::unexpected("Invalid character '\xc3\x83' at position 0")},  // the Latin-1 reading of 0xc3
  };
  for (const auto& c : cases) EXPECT_EQ(hex_decode(c.text), c.result) << c.text;
}

TEST(Crypto, DigestsAndHmacsMatchPublishedVectors) {
  EXPECT_EQ(hex_encode(digest_bytes(DigestAlgorithm::Md5, "abc")), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(hex_encode(digest_bytes(DigestAlgorithm::Sha256, "abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hex_encode(digest_bytes(DigestAlgorithm::Sha512_256, "abc")),
            "53048e2681941ef99b2e29b76b4c7dabe4c2d0c634fc6d46e0e2f13107e7af23");
  // HMAC test case 2 of RFC 4231.
  EXPECT_EQ(hex_encode(hmac_bytes(DigestAlgorithm::Sha256, "Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // The first 16 hex digits cover 8 of the 64 bytes.
  EXPECT_EQ(hex_encode(hmac_bytes(DigestAlgorithm::Sha512, "Jefe", "what do ya want for nothing?")).substr(0, 16),
            "164b7a7bfcf819e2");
  // Two independent draws of 32 bytes coincide with a chance of 1 in 2^256, so equal results mean
  // the source repeats itself.
  const auto a = secure_random_bytes(32), b = secure_random_bytes(32);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 32u);
  EXPECT_NE(*a, *b);
}

// Large requests come from the kernel in more than one piece; every byte is filled.
TEST(SecureRandomBytes, EverySizeIsFilledCompletely) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{256}, std::size_t{257},
                                 std::size_t{1} << 20}) {
    const auto bytes = secure_random_bytes(size);
    ASSERT_TRUE(bytes) << size;
    ASSERT_EQ(bytes->size(), size);
    // Smaller sizes stop here: for one byte the limit size / 8 would be 0, which no count is
    // below, and size - 256 would wrap around.
    if (size < 256) continue;
    // Unfilled room would stay zero: random bytes are zero about once in 256, so 256
    // bytes hold about one zero (four or more in about one run in fifty), and an eighth
    // of them zero is out of reach of chance while any sizeable unfilled part reaches it.
    const auto zeros = static_cast<std::size_t>(std::count(bytes->begin(), bytes->end(), '\0'));
    EXPECT_LT(zeros, size / 8) << size;
    // The last 256 bytes on their own: a short read would leave the tail zero.
    const std::string tail = bytes->substr(size - 256);
    // The count over the whole buffer cannot see this: in 1 MiB about 4096 zeros are expected and
    // up to 131071 pass, so 256 more would go unnoticed.
    EXPECT_LT(std::count(tail.begin(), tail.end(), '\0'), 16) << size;
  }
}

}  // namespace
}  // namespace corvanite
