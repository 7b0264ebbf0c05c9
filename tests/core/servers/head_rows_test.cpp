// The rows of a received head: one per value, names in lower case, the values of one
// name together in the order they came.

#include <string>
#include <vector>

#include <boost/beast/http/fields.hpp>
#include <gtest/gtest.h>

#include "core/servers/http1/head_rows.h"

namespace corvanite {
namespace {

TEST(ReceivedHeadRows, NamesAreLoweredAndTheValuesOfANameStayTogether) {
  boost::beast::http::fields head;
  head.insert("Accept", "text/html");
  head.insert("X-Trace", "1");
  head.insert("accept", "application/json");
  head.insert("Host", "example.test");
  head.insert("X-TRACE", "caf\xC3\xA9 \xFF");
  head.insert("Empty", "");
  std::vector<std::pair<std::string, std::string>> rows;
  for (const auto& row : received_head_rows(head)) {
    EXPECT_TRUE(row.id.empty());
    EXPECT_TRUE(row.description.empty());
    EXPECT_TRUE(row.enabled);
    rows.emplace_back(row.key, row.value);
  }
  const std::vector<std::pair<std::string, std::string>> expected{
      {"accept", "text/html"}, {"accept", "application/json"},      {"x-trace", "1"},
      {"x-trace", "caf\xC3\xA9 \xEF\xBF\xBD"}, {"host", "example.test"}, {"empty", ""},
  };
  EXPECT_EQ(rows, expected);
  EXPECT_TRUE(received_head_rows(boost::beast::http::fields{}).empty());
}

}  // namespace
}  // namespace corvanite
