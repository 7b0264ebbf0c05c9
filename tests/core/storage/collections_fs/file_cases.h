#pragma once
// Edge-case tables for the collection-file readers: one row per case, with a YAML and a
// TOML column. Each column holds a document text (after a fixed prefix that makes the
// document valid) and what reading it must give: the expected record (the prefix's record
// with some fields changed) or the exact message with its line and column.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/reader/document_reader.h"

namespace corvanite::testing {

template <class T>
struct Outcome {
  bool applies = true;
  std::optional<std::string> error;  //!< "<message> @<line>:<column>"
  std::function<void(T&)> edit;      //!< turns the prefix's record into the expected one
};

//! The column does not apply to this format (the form has no counterpart there).
template <class T>
Outcome<T> no_case() {
  return {false, std::nullopt, {}};
}
template <class T>
Outcome<T> reads(std::function<void(T&)> edit = {}) {
  return {true, std::nullopt, std::move(edit)};
}
template <class T>
Outcome<T> fails(std::string expected) {
  return {true, std::move(expected), {}};
}

template <class T>
struct FileCase {
  std::string_view what;
  std::string yaml;
  Outcome<T> yaml_outcome;
  std::string toml;
  Outcome<T> toml_outcome;
};

//! What reading gives, in the form the tables write: "" for a record, else the error.
template <class T>
std::string describe_read(const reader::DocumentRead<T>& read) {
  if (read) return "";
  return read.error().message + " @" + std::to_string(read.error().line) + ":" + std::to_string(read.error().column);
}

template <class T>
void check_outcome(std::string_view what, std::string_view format, const std::string& text, const Outcome<T>& outcome,
                   const T& base, reader::DocumentFormat document_format) {
  if (!outcome.applies) return;
  SCOPED_TRACE(std::string(what) + " [" + std::string(format) + "]\n--- text:\n" + text);
  auto read = reader::read_document<T>(text, document_format);
  if (outcome.error) {
    EXPECT_EQ(describe_read(read), *outcome.error);
    return;
  }
  ASSERT_EQ(describe_read(read), "");
  T expected = base;
  if (outcome.edit) outcome.edit(expected);
  EXPECT_TRUE(*read == expected);
}

//! Runs every row: the YAML text after `yaml_prefix`, the TOML text after `toml_prefix`;
//! both prefixes alone read as `base`.
template <class T>
void run_file_cases(const std::vector<FileCase<T>>& cases, const T& base, std::string_view yaml_prefix,
                    std::string_view toml_prefix) {
  for (const auto& c : cases) {
    check_outcome(c.what, "YAML", std::string(yaml_prefix) + c.yaml, c.yaml_outcome, base,
                  reader::DocumentFormat::Yaml);
    check_outcome(c.what, "TOML", std::string(toml_prefix) + c.toml, c.toml_outcome, base,
                  reader::DocumentFormat::Toml);
  }
}

}  // namespace corvanite::testing
