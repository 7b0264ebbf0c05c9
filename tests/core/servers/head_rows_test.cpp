// The rows of a received head: one per value, names in lower case, the values of one
// name together in the order they came.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/parser.hpp>
#include <gtest/gtest.h>

#include "core/servers/http1/head_rows.h"

namespace corvanite {
namespace {

// Insertion keeps repeated names as separate fields and compares them without regard to case, so
// Accept and accept are two values of one name here.
TEST(ReceivedHeadRows, NamesAreLoweredAndTheValuesOfANameStayTogether) {
  boost::beast::http::fields head;
  head.insert("Accept", "text/html");
  head.insert("X-Trace", "1");
  head.insert("accept", "application/json");
  head.insert("Host", "example.test");
  // C3 A9 is valid UTF-8 and must come through unchanged; FF can never occur in UTF-8 and is
  // expected back as EF BF BD, the replacement character U+FFFD.
  head.insert("X-TRACE", "caf\xC3\xA9 \xFF");
  head.insert("Empty", "");
  std::vector<std::pair<std::string, std::string>> rows;
  for (const auto& row : received_head_rows(head)) {
    EXPECT_TRUE(row.id.empty());
    EXPECT_TRUE(row.description.empty());
    EXPECT_TRUE(row.enabled);
    rows.emplace_back(row.key, row.value);
  }
  // Groups stand in the order their names first came: accept takes the first and third fields,
  // x-trace the second and fifth, then host and empty. A field with an empty value still gets a
  // row.
  const std::vector<std::pair<std::string, std::string>> expected{
      {"accept", "text/html"}, {"accept", "application/json"},      {"x-trace", "1"},
      {"x-trace", "caf\xC3\xA9 \xEF\xBF\xBD"}, {"host", "example.test"}, {"empty", ""},
  };
  EXPECT_EQ(rows, expected);
  EXPECT_TRUE(received_head_rows(boost::beast::http::fields{}).empty());
}

TEST(ReceivedHeadRows, AParsedHeadWithANameRepeatedApartKeepsItsValuesTogether) {
  boost::beast::http::request_parser<boost::beast::http::empty_body> parser;
  // X-A comes first, third and last with other names between, so its three values must be gathered
  // ahead of host and x-b.
  const std::string_view text = "GET / HTTP/1.1\r\nX-A: 1\r\nHost: h.test\r\nx-a: 2\r\nX-B: 3\r\nX-A: 4\r\n\r\n";
  boost::beast::error_code ec;
  parser.put(boost::asio::buffer(text.data(), text.size()), ec);
  ASSERT_FALSE(ec) << ec.message();
  ASSERT_TRUE(parser.is_header_done());
  std::vector<std::pair<std::string, std::string>> rows;
  for (const auto& row : received_head_rows(parser.get())) rows.emplace_back(row.key, row.value);
  const std::vector<std::pair<std::string, std::string>> expected{
      {"x-a", "1"}, {"x-a", "2"}, {"x-a", "4"}, {"host", "h.test"}, {"x-b", "3"}};
  EXPECT_EQ(rows, expected);
}

}  // namespace
}  // namespace corvanite
