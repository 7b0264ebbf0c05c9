// The front ends against reference readers: every YAML file of the shared corpus against
// python3-yaml's composer (libyaml's marks), and TOML fixtures against python3's tomllib.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/reader/toml_loader.h"
#include "core/reader/yaml_loader.h"

namespace corvanite::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using reader::Value;
using reader::ValueKind;

// Runs Python reference scripts and the project's own YAML and TOML loaders over the same files
// and compares what both saw. run_reference starts python3 once for a whole list and returns one
// JSON value per output line, so answers pair with files by index; both tests sort their list
// first and check that the counts match before pairing. The loaded tree is then turned into the
// script's shape: yaml_marks flattens it into a list of events, toml_typed nests values under type
// tags. YAML events must match exactly, while same_toml lets floats differ in spelling.
const fs::path kData = fs::path(CORVANITE_SOURCE_DIR) / "tests/core/reader/data";
const fs::path kCorpus = fs::path(CORVANITE_SOURCE_DIR) / "../shared/corpus";

// Binary mode hands over the bytes as stored, so line ends and columns are not altered on the way.
// A file that cannot be opened reads as an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

//! One output line per file from a reference script run over all of them at once.
std::vector<json> run_reference(const fs::path& script, const std::vector<fs::path>& files) {
  // Single quotes keep spaces and `$` in a path from being interpreted by the shell.
  std::string command = "python3 '" + script.string() + "'";
  for (const auto& f : files) command += " '" + f.string() + "'";
  std::vector<json> out;
  FILE* pipe = popen(command.c_str(), "r");
  // Without a pipe the list stays empty, which the callers' count check turns into a failure.
  if (!pipe) return out;
  std::string line;
  char buffer[65536];
  // fgets returns at most 65535 characters, so a longer line arrives in pieces. They gather in
  // `line` until the piece with the line feed comes, and parsing waits for that. Output after the
  // last line feed is not counted as an answer.
  while (std::fgets(buffer, sizeof buffer, pipe)) {
    line += buffer;
    if (!line.empty() && line.back() == '\n') {
      out.push_back(json::parse(line));
      line.clear();
    }
  }
  pclose(pipe);
  return out;
}

// Appends the node and everything below it in document order, with an "E" closing each collection.
// `a: [x]` gives M 1 1, K 1 1 a, Q 1 4, S 1 5 x, E, E.
void yaml_marks(const Value& node, json& out) {
  // An alias is one event without a position, and its target is not entered again.
  if (node.alias) {
    out.push_back({"A"});
    return;
  }
  if (node.style != reader::ScalarStyle::None) {
    out.push_back({"S", node.pos.line, node.pos.column, node.text});
    return;
  }
  bool mapping = node.kind == ValueKind::Object;
  out.push_back({mapping ? "M" : "Q", node.pos.line, node.pos.column});
  for (const auto& item : node.items) yaml_marks(item, out);
  for (const auto& member : node.members) {
    // A collection used as a key is walked in full. An alias key gives one "A" in either of the
    // first two branches, since yaml_marks looks at the alias flag first.
    if (member.key_node && member.key_node->style == reader::ScalarStyle::None) {
      yaml_marks(*member.key_node, out);
    } else if (member.key_node && member.key_node->alias) {
      out.push_back({"A"});
    } else {
      out.push_back({"K", member.key_pos.line, member.key_pos.column, member.key});
    }
    yaml_marks(member.value, out);
  }
  out.push_back({"E"});
}

TEST(ReferenceReaders, CorpusYamlAgreesWithTheComposer) {
  if (!fs::exists(kCorpus)) GTEST_SKIP() << "the shared corpus is absent: " << kCorpus;
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(kCorpus)) {
    auto ext = entry.path().extension();
    if (entry.is_regular_file() && (ext == ".yaml" || ext == ".yml")) files.push_back(entry.path());
  }
  // Directory iteration has no fixed order; sorting makes failures appear in the same sequence on
  // every run.
  std::sort(files.begin(), files.end());
  ASSERT_GT(files.size(), 100u);
  std::vector<json> expected = run_reference(kData / "yaml_marks.py", files);
  ASSERT_EQ(expected.size(), files.size()) << "python3-yaml did not answer for every file";
  std::size_t compared = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    reader::YamlDocument doc = reader::load_yaml(read_file(files[i]));
    // Where the reference rejects a file, the loader must reject it too, but message and position
    // are not compared.
    if (expected[i] == json::array({"ERROR"})) {
      EXPECT_TRUE(doc.load_error()) << files[i];
      continue;
    }
    ASSERT_FALSE(doc.load_error()) << files[i] << ": " << doc.load_error()->message;
    ASSERT_NE(doc.root(), nullptr) << files[i];
    // The reference found no document here, while the loader still supplies a root, whose text is
    // empty.
    if (expected[i] == json::array({"NONE"})) {
      EXPECT_EQ(doc.root()->text, "") << files[i];
      continue;
    }
    json mine = json::array();
    yaml_marks(*doc.root(), mine);
    // Equal sizes keep the index below in range for both lists.
    ASSERT_EQ(mine.size(), expected[i].size()) << files[i];
    for (std::size_t k = 0; k < mine.size(); ++k) {
      ASSERT_EQ(mine[k], expected[i][k]) << files[i] << " node " << k;
    }
    ++compared;
  }
  // Files that ended in ERROR or NONE are not in this count, so a corpus of mostly broken files
  // cannot pass.
  EXPECT_GT(compared, 100u);
}

json toml_typed(const Value& v) {
  // The datetime flag is tested before the kind, so the kind never decides how a date is tagged.
  if (v.datetime) return {{"datetime", v.text}};
  switch (v.kind) {
    case ValueKind::Object: {
      // Members go into an array of pairs because a json object sorts its keys, which would lose
      // the file order being compared.
      json members = json::array();
      for (const auto& m : v.members) members.push_back({m.key, toml_typed(m.value)});
      return {{"table", members}};
    }
    case ValueKind::Array: {
      json items = json::array();
      for (const auto& item : v.items) items.push_back(toml_typed(item));
      return {{"array", items}};
    }
    case ValueKind::String: return {{"string", v.text}};
    case ValueKind::UInt: return {{"integer", std::to_string(v.uint)}};
    case ValueKind::Int: return {{"integer", std::to_string(v.sint)}};
    case ValueKind::Bool: return {{"boolean", v.boolean}};
    case ValueKind::Float: return {{"float", v.number}};
    default: return nullptr;
  }
}

//! Equal trees; a float equals the reference's text when that text reads as the same double.
bool same_toml(const json& mine, const json& reference, std::string& where) {
  if (mine.is_object() && mine.contains("float") && reference.is_object() && reference.contains("float")) {
    double a = mine["float"].get<double>();
    double b = std::strtod(reference["float"].get<std::string>().c_str(), nullptr);
    // NaN never equals itself, so two NaNs are matched by hand; 0.0 and -0.0 compare equal, so the
    // sign bit is checked as well.
    if ((std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b))) return true;
    where = mine.dump() + " vs " + reference.dump();
    return false;
  }
  if (mine.type() != reference.type() || mine.size() != reference.size()) {
    where = mine.dump() + " vs " + reference.dump();
    return false;
  }
  if (mine.is_structured()) {
    auto a = mine.begin();
    auto b = reference.begin();
    // Objects built by toml_typed hold a single tag, and the sizes already match, so comparing the
    // first key compares them all.
    if (mine.is_object() && a.key() != b.key()) {
      where = a.key() + " vs " + b.key();
      return false;
    }
    for (; a != mine.end(); ++a, ++b) {
      if (!same_toml(*a, *b, where)) return false;
    }
    return true;
  }
  if (mine != reference) where = mine.dump() + " vs " + reference.dump();
  return mine == reference;
}

TEST(ReferenceReaders, TomlFixturesAgreeWithTomllibInFileOrder) {
  std::vector<fs::path> files;
  // Every entry of the directory is taken as a fixture, whatever its extension.
  for (const auto& entry : fs::directory_iterator(kData / "toml")) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 8u);
  std::vector<json> expected = run_reference(kData / "toml_values.py", files);
  ASSERT_EQ(expected.size(), files.size()) << "tomllib did not answer for every file";
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto value = reader::load_toml(read_file(files[i]));
    ASSERT_TRUE(value) << files[i] << ": " << value.error().message;
    std::string where;
    EXPECT_TRUE(same_toml(toml_typed(*value), expected[i], where)) << files[i] << ": " << where;
  }
}

}  // namespace
}  // namespace corvanite::testing
