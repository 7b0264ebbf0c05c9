#pragma once
// Pasting a text through the whole recognition, for the importer tests.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/importers/paste/paste_dispatch.h"

namespace corvanite::importers::test {

using Pairs = std::vector<std::pair<std::string, std::string>>;

//! The answer of a paste that must be recognised.
inline PastedRequest paste_ok(std::string_view text) {
  auto answer = tokenize_pasted_command(text);
  EXPECT_TRUE(answer.has_value()) << text << ": " << (answer ? "" : answer.error().message);
  EXPECT_TRUE(answer && answer->has_value()) << text << ": no result";
  return answer && *answer ? std::move(**answer) : PastedRequest{};
}

//! The error message of a paste that must fail.
inline std::string paste_error(std::string_view text) {
  auto answer = tokenize_pasted_command(text);
  EXPECT_FALSE(answer.has_value()) << text;
  if (answer) return "";
  EXPECT_EQ(answer.error().kind, CoreErrorKind::InvalidConfig) << text;
  return answer.error().message;
}

inline Pairs rows_of(const std::vector<KeyValueRow>& rows) {
  Pairs out;
  for (const auto& row : rows) out.emplace_back(row.key, row.value);
  return out;
}

}  // namespace corvanite::importers::test
