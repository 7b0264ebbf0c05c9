// Request files written by other tools: one JSON fixture with every field away from its
// default, dumped by python3-yaml (block and flow styles) and python3-toml (tables and
// inline tables), reads back to the fixture's record in both formats. Every one of those
// texts cut at every byte reads to a record or to a parse error, never to a crash.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/storage/collections_fs/collection_manifest_reader.h"
#include "core/storage/collections_fs/folder_manifest_reader.h"
#include "core/storage/collections_fs/request_document_reader.h"

namespace corvanite::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kData = fs::path(CORVANITE_SOURCE_DIR) / "tests/core/storage/collections_fs/data";
const fs::path kFixture = kData / "request_every_field.json";

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

//! The fixture as the named style of the other tool writes it. Debian's python3 is the
//! one that has python3-yaml and python3-toml.
std::string dumped(std::string_view style) {
  const std::string command = "/usr/bin/python3 '" + (kData / "dump_request.py").string() + "' '" + kFixture.string() +
                              "' " + std::string(style);
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0) << command << "\n(python3-yaml and python3-toml must be installed)";
  return out;
}

DiskRequestDocument fixture_record() {
  auto record = reader::read_json_text<DiskRequestDocument>(file_text(kFixture), reader::ReadMode::Command);
  EXPECT_TRUE(record.has_value()) << (record ? "" : record.error().message);
  return record ? *record : DiskRequestDocument{};
}

//! The paths of values that equal the default's (every leaf must differ).
void same_as_default(const nlohmann::ordered_json& value, const nlohmann::ordered_json& fallback,
                     const std::string& path, std::vector<std::string>& out) {
  if (value.is_object() && fallback.is_object()) {
    // A field the default leaves out compares as null.
    static const nlohmann::ordered_json absent;
    for (const auto& [key, item] : value.items()) {
      same_as_default(item, fallback.contains(key) ? fallback[key] : absent, path + "." + key, out);
    }
    return;
  }
  if (value == fallback) out.push_back(path);
}

struct Style {
  std::string_view name;
  reader::DocumentFormat format;
};
constexpr Style kStyles[] = {
    {"yaml-block", reader::DocumentFormat::Yaml},
    {"yaml-flow", reader::DocumentFormat::Yaml},
    {"toml", reader::DocumentFormat::Toml},
    {"toml-inline", reader::DocumentFormat::Toml},
};

TEST(RequestFilesFromOtherTools, TheFixtureHoldsEveryFieldAwayFromItsDefault) {
  std::vector<std::string> defaults;
  same_as_default(reader::to_json(fixture_record()), reader::to_json(DiskRequestDocument{}), "", defaults);
  EXPECT_TRUE(defaults.empty()) << ::testing::PrintToString(defaults);
}

TEST(RequestFilesFromOtherTools, ReadToTheFixturesRecordInBothFormats) {
  const DiskRequestDocument expected = fixture_record();
  for (const auto& style : kStyles) {
    const std::string text = dumped(style.name);
    ASSERT_FALSE(text.empty()) << style.name;
    auto read = reader::read_document<DiskRequestDocument>(text, style.format);
    ASSERT_TRUE(read.has_value()) << style.name << ": " << read.error().message << "\n" << text;
    EXPECT_TRUE(*read == expected) << style.name << "\nread:     " << reader::to_json_text(*read)
                                   << "\nexpected: " << reader::to_json_text(expected);
  }
}

//! Every prefix of `text` gives a record or a fault with its place; the full text reads.
template <class Parse>
void every_cut_reads_or_fails(std::string_view what, std::string_view text, Parse parse) {
  std::size_t records = 0;
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    auto read = parse(text.substr(0, cut));
    if (read) {
      ++records;
      continue;
    }
    const auto& e = read.error();
    ASSERT_FALSE(e.message.empty()) << what << " cut at " << cut;
  }
  auto whole = parse(text);
  EXPECT_TRUE(whole.has_value()) << what << ": " << (whole ? "" : whole.error().message);
  EXPECT_GE(records, 1u) << what;
}

TEST(RequestFilesFromOtherTools, EveryCutReadsOrFailsWithAParseError) {
  for (const auto& style : kStyles) {
    const std::string text = dumped(style.name);
    const fs::path path = style.format == reader::DocumentFormat::Toml ? "/c/cut.toml" : "/c/cut.yaml";
    every_cut_reads_or_fails(style.name, text, [&](std::string_view prefix) {
      auto read = parse_request_document(prefix, path, "col");
      if (!read) {
        EXPECT_TRUE(read.error().line && *read.error().line >= 1);
        EXPECT_TRUE(read.error().column && *read.error().column >= 1);
        EXPECT_EQ(read.error().file_path, path.string());
      }
      return read;
    });
  }
}

TEST(RequestFilesFromOtherTools, EveryCutOfAManifestReadsOrFails) {
  const std::string yaml =
      "id: c-1\nname: Shop ✓\nformat: !toml\nfolders:\n  - &f {id: f1, name: Auth, relative_path: auth/oauth,\n"
      "       network: {timeout_ms: 5, resolve_overrides: [{host: h, ip: 1.2.3.4}]}, auth: {type: none}}\n"
      "  - *f\nnetwork: {proxy_mode: http}\nauth:\n  type: basic\n  basic: {username: 'u', password: \"p\"}\n";
  const std::string toml =
      "id = \"c-1\"\nname = \"Shop ✓\"\nformat = { toml = {} }\nfolders = [[\"f1\", \"Auth\", \"auth\", {}, "
      "{ type = \"none\" }], { id = \"f2\", name = \"B\", relative_path = \"b\" }]\n[network]\n"
      "timeout_ms = 5\n[auth.basic]\nusername = 'u'\n";
  every_cut_reads_or_fails("collection.yaml", yaml,
                           [](std::string_view t) { return parse_yaml_collection_manifest(t); });
  every_cut_reads_or_fails("collection.toml", toml,
                           [](std::string_view t) { return parse_toml_collection_manifest(t); });
  const std::string folder_yaml = "name: Auth ✓\nnetwork: {dns_servers: [1.1.1.1]}\nauth: {type: jwt, jwt: {}}\n";
  const std::string folder_toml =
      "name = \"Auth ✓\"\n[network]\ndns_servers = [\"1.1.1.1\"]\n[auth]\ntype = \"jwt\"\n";
  every_cut_reads_or_fails("folder.yaml", folder_yaml,
                           [](std::string_view t) { return parse_folder_manifest(t, reader::DocumentFormat::Yaml); });
  every_cut_reads_or_fails("folder.toml", folder_toml,
                           [](std::string_view t) { return parse_folder_manifest(t, reader::DocumentFormat::Toml); });
}

}  // namespace
}  // namespace corvanite::testing
