// The root CA's texts: the lenient PEM body reader, the CRLF PEM writer, the stored dates
// and the colon-separated hex of fingerprints.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/proxy/ca/ca_text.h"
#include "core/util/hex.h"

namespace corvanite {
namespace {

TEST(PemBodyToDer, DecodesTheBodyBetweenMarkersAndRefusesEveryOtherShape) {
  struct Case {
    std::string pem;
    std::optional<std::string> der;
  };
  const std::vector<Case> cases{
      {"-----BEGIN CERTIFICATE-----\nAAEC\nAwQF\n-----END CERTIFICATE-----\n", std::string("\x00\x01\x02\x03\x04\x05", 6)},
      {"-----BEGIN CERTIFICATE-----\r\nAAEC\r\nAwQF\r\n-----END CERTIFICATE-----\r\n",
       std::string("\x00\x01\x02\x03\x04\x05", 6)},
      // Blanks around the body lines go; the marker labels are never looked at.
      {"-----BEGIN ANYTHING-----\n  AAEC \t\n\tAwQF\n-----END SOMETHING ELSE-----", std::string("\x00\x01\x02\x03\x04\x05", 6)},
      {"AAEC", std::string("\x00\x01\x02", 3)},
      {"-----BEGIN CERTIFICATE-----\nAAE=\n-----END CERTIFICATE-----\n", std::string("\x00\x01", 2)},
      {"", std::string()},
      // An indented marker is body text, and its hyphens are no base64.
      {"  -----BEGIN CERTIFICATE-----\nAAEC\n  -----END CERTIFICATE-----\n", std::nullopt},
      {"-----BEGIN CERTIFICATE-----\nAAE\n-----END CERTIFICATE-----\n", std::nullopt},   // padding missing
      {"-----BEGIN CERTIFICATE-----\nAAF=\n-----END CERTIFICATE-----\n", std::nullopt},  // stray bits
      {"-----BEGIN CERTIFICATE-----\nAA-C\n-----END CERTIFICATE-----\n", std::nullopt},  // URL alphabet
      {"-----BEGIN CERTIFICATE-----\nAA EC\n-----END CERTIFICATE-----\n", std::nullopt}, // blank inside a line
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pem);
    EXPECT_EQ(pem_body_to_der(c.pem), c.der);
  }
}

TEST(PemEncode, WritesCrlfLinesOfSixtyFourCharacters) {
  const std::string der(100, '\xAB');
  const std::string pem = pem_encode("CERTIFICATE", der);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < pem.size()) {
    const std::size_t end = pem.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "every line ends with CRLF";
    lines.push_back(pem.substr(start, end - start));
    start = end + 2;
  }
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "-----BEGIN CERTIFICATE-----");
  EXPECT_EQ(lines[1].size(), 64u);
  EXPECT_EQ(lines[2].size(), 64u);
  EXPECT_EQ(lines[3].size(), 8u);  // 136 base64 characters in all
  EXPECT_EQ(lines[4], "-----END CERTIFICATE-----");
  EXPECT_EQ(pem.find('\n'), pem.find("\r\n") + 1);
  EXPECT_EQ(pem_body_to_der(pem), der);
}

TEST(ParseCaDate, ReadsThreeNumbersSplitAtHyphens) {
  struct Case {
    std::string text;
    std::optional<CaDate> date;
    bool calendar = false;  //!< whether the date read is a real one
  };
  const std::vector<Case> cases{
      {"2025-03-14", CaDate{2025, 3, 14}, true},
      {"2025-3-4", CaDate{2025, 3, 4}, true},
      {"+2025-+03-+04", CaDate{2025, 3, 4}, true},
      {"0002025-003-0014", CaDate{2025, 3, 14}, true},
      {"2025-03-14-extra", CaDate{2025, 3, 14}, true},
      {"2024-02-29", CaDate{2024, 2, 29}, true},
      {"2025-02-29", CaDate{2025, 2, 29}, false},
      {"2025-13-01", CaDate{2025, 13, 1}, false},
      {"2025-00-10", CaDate{2025, 0, 10}, false},
      {"2025-04-31", CaDate{2025, 4, 31}, false},
      {"10000-01-01", CaDate{10000, 1, 1}, false},
      {"9999-12-31", CaDate{9999, 12, 31}, true},
      {"2025-03-14T10:00", std::nullopt},
      {"2025-03-14 ", std::nullopt},
      {"2025-03", std::nullopt},
      {"2025-03-", std::nullopt},
      {"2025--03-14", std::nullopt},
      {"-2025-03-14", std::nullopt},
      {"2025-256-01", std::nullopt},
      {"2025-255-01", CaDate{2025, 255, 1}, false},
      {"2147483648-01-01", std::nullopt},
      {"2147483647-01-01", CaDate{2147483647, 1, 1}, false},
      {"++2025-03-14", std::nullopt},
      {"+-03-14", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto date = parse_ca_date(c.text);
    EXPECT_EQ(date, c.date);
    if (date) {
      EXPECT_EQ(is_calendar_date(*date), c.calendar);
    }
  }
  EXPECT_EQ(ca_date_text(CaDate{2025, 3, 4}), "2025-03-04");
  EXPECT_EQ(ca_date_text(CaDate{987, 12, 31}), "0987-12-31");
}

TEST(HexColon, WritesUpperCasePairsJoinedByColons) {
  EXPECT_EQ(hex_colon(""), "");
  EXPECT_EQ(hex_colon(std::string("\x0a", 1)), "0A");
  EXPECT_EQ(hex_colon(std::string("\x00\xff\x3c", 3)), "00:FF:3C");
  EXPECT_EQ(hex_colon(std::string(32, '\x5e')).size(), 95u);
}

}  // namespace
}  // namespace corvanite
