#pragma once
// Table helpers: read JSON text as a record in one mode and compare the outcome.

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/reader/record_reader.h"

namespace corvanite::testing {

using reader::ReadMode;

//! Parses the text as that mode's input kind (stored: repeated keys kept; command:
//! merged) and reads T from it. Errors carry the bare reader message.
template <class T>
Result<T> read_in(std::string_view json, ReadMode mode) {
  auto value = reader::parse_for_mode(json, mode);
  if (!value) return std::unexpected(value.error());
  return reader::read_as<T>(*value, mode);
}

//! "" when the read succeeds, else the error message.
template <class T>
std::string outcome(std::string_view json, ReadMode mode) {
  auto r = read_in<T>(json, mode);
  return r ? std::string() : r.error().message;
}

inline constexpr std::string_view kSame = "<same as stored>";

//! One row of an edge-case table; an empty expectation means the read succeeds.
struct ReadCase {
  std::string_view json;
  std::string_view stored;
  std::string_view command = kSame;
};

template <class T>
void expect_cases(std::initializer_list<ReadCase> cases) {
  for (const auto& c : cases) {
    std::string_view command = c.command == kSame ? c.stored : c.command;
    EXPECT_EQ(outcome<T>(c.json, ReadMode::Stored), c.stored) << "stored: " << c.json;
    EXPECT_EQ(outcome<T>(c.json, ReadMode::Command), command) << "command: " << c.json;
  }
}

template <class T>
T read_ok(std::string_view json, ReadMode mode = ReadMode::Stored) {
  auto r = read_in<T>(json, mode);
  EXPECT_TRUE(r.has_value()) << json << " -> " << (r ? "" : r.error().message);
  return r ? std::move(*r) : T{};
}

}  // namespace corvanite::testing
