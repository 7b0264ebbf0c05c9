/*
 * Turns a body into a view with format_view_text, and turns the bytes from read_view_rows back
 * into Row values that tests can compare. When either call fails, the failure is recorded and an
 * empty value is returned, so the test carries on.
 */
#pragma once
// Helpers of the response-view tests: building a view in a temporary folder, reading its
// file back and decoding the row payload.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/processing/large_body/view_build.h"
#include "core/processing/large_body/view_rows.h"

namespace corvanite::testing {

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline ResponseView build_view(const std::filesystem::path& folder, std::string_view body,
                               std::string_view content_type = "", std::string_view id = "exec-1") {
  auto built = format_view_text(folder, id, body, content_type);
  EXPECT_TRUE(built) << built.error().message;
  return built ? std::move(*built) : ResponseView{};
}

struct Row {
  std::uint32_t line = 0;
  std::uint32_t fold_end = 0;
  bool truncated = false;
  std::string text;
};

// The payload is a 32-bit row count, then for each row 13 bytes (line, fold end, a flag byte, text
// length) and the text. One row with the text "ab" takes 4 + 13 + 2 = 19 bytes.
inline std::vector<Row> decode_rows(const std::vector<std::uint8_t>& payload) {
  auto u32 = [&](std::size_t at) {
    std::uint32_t v;
    // The flag byte and the texts leave later numbers unaligned, so they are copied out instead of
    // read through a cast pointer.
    std::memcpy(&v, payload.data() + at, 4);
    return v;
  };
  std::vector<Row> rows;
  const std::uint32_t n = u32(0);
  std::size_t at = 4;
  for (std::uint32_t i = 0; i < n; ++i) {
    Row r;
    r.line = u32(at);
    r.fold_end = u32(at + 4);
    r.truncated = payload[at + 8] != 0;
    const std::uint32_t len = u32(at + 9);
    r.text.assign(reinterpret_cast<const char*>(payload.data() + at + 13), len);
    at += 13 + len;
    rows.push_back(std::move(r));
  }
  // Leftover bytes would mean that the layout read here differs from the one written.
  EXPECT_EQ(at, payload.size());
  return rows;
}

inline std::vector<Row> rows_of(const ResponseView& view, std::uint32_t start, std::uint32_t count,
                                std::vector<std::uint32_t> folded = {}) {
  auto payload = read_view_rows(view, start, count, folded);
  EXPECT_TRUE(payload) << payload.error().message;
  return payload ? decode_rows(*payload) : std::vector<Row>{};
}

}  // namespace corvanite::testing
