// The hashing, encoding and random functions behind the sandbox's host functions: the
// texts of their failures, and their bytes against the Debian tools (openssl, base64,
// basenc, xxd).

#include <cmath>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "core/scripting/script_crypto.h"
#include "core/util/hex.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

using testing::shell_output;
using testing::shell_quote;
using Expected = std::expected<std::string, std::string>;

// Shared by the rows where the unknown name is the source encoding and where it is the target.
const std::string kUnknownLatin1 = "unknown encoding 'latin1' (use utf8, hex, base64 or base64url)";

TEST(ScriptCrypto, ConversionsAndTheirFailures) {
  struct Case {
    std::string input, from, to;
    Expected result;
  };
  // "hi" is the bytes 68 69, so hex gives "6869" and base64 "aGk=". "aGl" fails because its last
  // symbol stands for 37, binary 100101, and the two low bits that no byte uses are not zero; "k"
  // is 100100 and passes. The position in " abcdgf " is counted after trimming and from zero, so
  // "g" is at 4. An empty source name acts as utf8, and hex bytes that are not valid UTF-8 become
  // U+FFFD instead of an error.
  const std::vector<Case> cases{
      {" 4a ", "hex", "utf8", "J"},  // hex is trimmed
      {"\u00a04a\u2003", "hex", "utf8", "J"},  // of Unicode white space
      {" a", "utf8", "hex", "2061"},  // utf8 is not
      {" a", "", "hex", "2061"},
      {" a", "utf-8", "hex", "2061"},
      {"hi", "utf8", "base64", "aGk="},
      {"hi", "utf8", "base64url", "aGk"},
      {"aGk=", "base64", "hex", "6869"},
      {"aGk", "base64", "hex", "6869"},
      {" aGk \n", "base64url", "hex", "6869"},
      {"+/8", "base64", "hex", "fbff"},
      {"-_8", "base64url", "hex", "fbff"},
      {"ff", "hex", "utf8", "\uFFFD"},
      {"61ff62", "hex", "utf8", "a\uFFFDb"},
      {"4A4b", "hex", "hex", "4a4b"},
      {"abc", "hex", "utf8", std::unexpected("invalid hex: Odd number of digits")},
      {" abcdgf ", "hex", "utf8", std::unexpected("invalid hex: Invalid character 'g' at position 4")},
      {"+a", "base64url", "utf8", std::unexpected("invalid base64url: Invalid symbol 43, offset 0.")},
      {"-a", "base64", "utf8", std::unexpected("invalid base64: Invalid symbol 45, offset 0.")},
      {"aGl", "base64", "utf8", std::unexpected("invalid base64: Invalid last symbol 108, offset 2.")},
      {"aGk==", "base64", "utf8", std::unexpected("invalid base64: Invalid padding")},
      {"aGk9a", "base64", "utf8", std::unexpected("invalid base64: Invalid input length: 5")},
      {"hi", "latin1", "hex", std::unexpected(kUnknownLatin1)},
      {"hi", "UTF8", "hex", std::unexpected("unknown encoding 'UTF8' (use utf8, hex, base64 or base64url)")},
      {"hi", "utf8", "latin1", std::unexpected(kUnknownLatin1)},
      {"zz", "hex", "latin1", std::unexpected("invalid hex: Invalid character 'z' at position 0")},  // input first
  };
  for (const auto& c : cases) {
    // Compares values and error texts alike, since std::expected is equal only when both sides
    // hold the same kind and content.
    EXPECT_EQ(convert_script_text(c.input, c.from, c.to), c.result) << c.input << " " << c.from << " -> " << c.to;
  }
}

TEST(ScriptCrypto, DigestAndHmacCheckTheirInputBeforeTheAlgorithm) {
  struct Case {
    Expected result, expected;
  };
  // Rows that are wrong in two ways fix the order of the checks: "nope" with bad hex, or with a
  // key that does not decode, reports the decoding error and not the algorithm. Names are matched
  // exactly, so "SHA256" and "sha-256" are unknown, and "sha384" is refused for HMAC.
  const std::vector<Case> cases{
      {script_digest_hex("sha256", "", "utf8"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {script_digest_hex("md5", "abc", "utf8"), "900150983cd24fb0d6963f7d28e17f72"},
      {script_digest_hex("SHA256", "abc", "utf8"), std::unexpected("unknown hash algorithm 'SHA256'")},
      {script_digest_hex("sha-256", "abc", "utf8"), std::unexpected("unknown hash algorithm 'sha-256'")},
      {script_digest_hex("SHA256", "zz", "hex"), std::unexpected("invalid hex: Invalid character 'z' at position 0")},
      {script_hmac_hex("sha384", "m", "utf8", "k", "utf8"), std::unexpected("unknown HMAC algorithm 'sha384'")},
      {script_hmac_hex("nope", "a", "hex", "k", "utf8"), std::unexpected("invalid hex: Odd number of digits")},
      {script_hmac_hex("nope", "m", "utf8", "+", "base64url"),
       std::unexpected("invalid base64url: Invalid symbol 43, offset 0.")},
      // RFC 4231 test case 2.
      {script_hmac_hex("sha256", "what do ya want for nothing?", "utf8", "4a656665", "hex"),
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, c.expected);
}

TEST(ScriptCrypto, DigestsAndHmacsEqualOpenssl) {
  testing::TempDir dir;
  // Inputs as hex, so that binary data travels the same way as text.
  const std::vector<std::string> inputs{"", hex_encode("abc"), "00ff7f80c3", hex_encode(std::string(1000, 'x'))};
  // The key of 200 bytes is longer than the hash blocks, 64 bytes for md5, sha1 and sha256 and 128
  // for sha512. HMAC then hashes the key first, a path that the short keys do not take.
  const std::vector<std::string> keys{"", hex_encode("key"), hex_encode(std::string(200, 'k')), "00ff10"};
  for (const std::string algorithm : {"md5", "sha1", "sha256", "sha512"}) {
    for (const auto& input : inputs) {
      const auto file = dir / "input";
      // The stream is a temporary, so it is flushed and closed at the end of this statement,
      // before openssl reads the file. Each round overwrites the same file.
      std::ofstream(file, std::ios::binary) << *hex_decode(input);
      const std::string digest = shell_output("openssl dgst -" + algorithm + " -r " + file.string());
      const auto ours = script_digest_hex(algorithm, input, "hex");
      ASSERT_TRUE(ours.has_value()) << ours.error();
      // With -r, openssl prints the digest first and the file name after it, so its output is cut
      // to the length of our digest.
      EXPECT_EQ(*ours, digest.substr(0, ours->size())) << algorithm << " " << input;
      for (const auto& key : keys) {
        // hexkey passes binary keys as text: a key such as 00ff10 starts with a zero byte, which
        // no command-line argument can hold. The empty key takes the other option.
        const std::string key_option = key.empty() ? "-hmac ''" : "-mac HMAC -macopt hexkey:" + key;
        const std::string mac = shell_output("openssl dgst -" + algorithm + " " + key_option + " -r " + file.string());
        const auto ours_mac = script_hmac_hex(algorithm, input, "hex", key, "hex");
        ASSERT_TRUE(ours_mac.has_value()) << ours_mac.error();
        EXPECT_EQ(*ours_mac, mac.substr(0, ours_mac->size())) << algorithm << " " << input << " key " << key;
      }
    }
  }
}

TEST(ScriptCrypto, EncodingsEqualBase64BasencAndXxd) {
  testing::TempDir dir;
  // Lengths from 0 to 4 go through every padding case. "hi?>" encodes to "aGk/Pg==" and so differs
  // between the two alphabets. The six-byte string needs its explicit length, as its first byte is
  // zero and would otherwise end it at once.
  const std::vector<std::string> inputs{"", "f", "fo", "foo", "hi?>", std::string("\x00\xfb\xff\xbf\x3e\x3f", 6),
                                        std::string(100, '\xfe')};
  for (const auto& bytes : inputs) {
    const auto file = (dir / "input").string();
    std::ofstream(file, std::ios::binary) << bytes;
    const std::string hex = hex_encode(bytes);
    // -w0 turns off line wrapping, which would break the 136 characters of the 100-byte input.
    // basenc pads its output and the sandbox's base64url does not, so the trailing "=" signs are
    // removed next.
    std::string url = shell_output("basenc --base64url -w0 " + file);
    while (!url.empty() && url.back() == '=') url.pop_back();
    EXPECT_EQ(convert_script_text(hex, "hex", "base64"), shell_output("base64 -w0 " + file)) << hex;
    EXPECT_EQ(convert_script_text(hex, "hex", "base64url"), url) << hex;
    // The way back starts from the tools' own text, so decoding is tested apart from our encoder.
    EXPECT_EQ(convert_script_text(shell_output("base64 -w0 " + file), "base64", "hex"), hex);
    EXPECT_EQ(convert_script_text(url, "base64url", "hex"), hex);
    // xxd breaks long output into lines, and tr joins them again.
    EXPECT_EQ(convert_script_text(hex, "hex", "hex"), shell_output("xxd -p " + file + " | tr -d '\\n'"));
  }
}

TEST(ScriptCrypto, RandomHexLengthsAreClamped) {
  struct Case {
    double count;
    std::size_t characters;
  };
  // The count is in bytes, with two characters for each: 2.7 is cut to 2 and gives 4 characters,
  // -7 is raised to 1 and gives 2, and 1e9 or infinity is lowered to 1024 and gives 2048.
  // Not-a-number is the exception to the lower bound and gives an empty text.
  const std::vector<Case> cases{{20, 40},   {0, 2},       {-7, 2},   {2.7, 4},
                                {1e9, 2048}, {1024, 2048}, {std::numeric_limits<double>::infinity(), 2048},
                                {std::nan(""), 0}};
  for (const auto& c : cases) {
    const auto hex = script_random_hex(c.count);
    ASSERT_TRUE(hex.has_value());
    EXPECT_EQ(hex->size(), c.characters) << c.count;
    // Only lower-case hex digits may appear. The empty text of the last row passes as well,
    // because nothing is found in it.
    EXPECT_EQ(hex->find_first_not_of("0123456789abcdef"), std::string::npos);
  }
}

}  // namespace
}  // namespace corvanite
