// Hostile and broken inputs: every reader returns a value or an error, never crashes.
// Run under the asan preset as well.

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/models/auth_config.h"
#include "core/models/network_settings.h"
#include "core/models/rows.h"
#include "core/util/json_text.h"
#include "tests/core/reader/read_case.h"

namespace corvanite {
namespace {

using reader::ReadMode;

//! Reads the text as T in both modes; only checks that an error carries a message.
template <class T>
void survive(const std::string& text) {
  for (auto mode : {ReadMode::Stored, ReadMode::Command}) {
    auto r = testing::read_in<T>(text, mode);
    if (!r) {
      EXPECT_FALSE(r.error().message.empty()) << text;
    }
  }
}

template <class... Ts>
void survive_all(const std::string& text) {
  (survive<Ts>(text), ...);
}

#define ALL_READERS \
  AuthConfig, NetworkSettings, std::vector<KeyValueRow>, std::vector<FormDataField>, std::vector<DnsOverride>, \
      OAuth2Auth, JwtAuth, HttpMethod, BodyMode

//! Every node of the document replaced, one at a time, by each value of another kind.
void replace_each_node(nlohmann::ordered_json& node, nlohmann::ordered_json& root, std::vector<std::string>& out) {
  static const nlohmann::ordered_json kOthers[] = {
      nullptr, true, 0, -1, 4294967296LL, 1.5, "x", nlohmann::ordered_json::array(), nlohmann::ordered_json::object(),
      nlohmann::ordered_json::array({1, "a", nullptr})};
  for (const auto& other : kOthers) {
    nlohmann::ordered_json saved = node;
    node = other;
    out.push_back(dump_compact(root));
    node = std::move(saved);
  }
  if (node.is_object() || node.is_array()) {
    for (auto& child : node) replace_each_node(child, root, out);
  }
}

TEST(HostileInput, WrongTypesEverywhere) {
  AuthConfig auth;
  NetworkSettings net;
  net.resolve_overrides.push_back({"r", "h", 1, "ip", true});
  for (nlohmann::ordered_json doc : {reader::to_json(auth), reader::to_json(net)}) {
    std::vector<std::string> variants;
    replace_each_node(doc, doc, variants);
    ASSERT_GT(variants.size(), 100u);
    for (const auto& text : variants) survive_all<ALL_READERS>(text);
  }
}

TEST(HostileInput, TruncatedAndMutatedDocuments) {
  NetworkSettings net;
  net.resolve_overrides.push_back({"r", "h\u00e9", 1, "ip", true});
  const std::string docs[] = {
      dump_compact(reader::to_json(AuthConfig{})),
      dump_compact(reader::to_json(net)),
      R"([{"id": "1", "key": "k\"\u00e9\ud83d\ude00", "value": "v", "description": "", "enabled": true}])",
  };
  std::mt19937 rng(12345);
  const std::string alphabet = "{}[]\":,0123456789-.eE+tfnul \\\xff\xc3";
  for (const auto& doc : docs) {
    for (std::size_t cut = 0; cut <= doc.size(); ++cut) survive_all<ALL_READERS>(doc.substr(0, cut));
    for (int round = 0; round < 1500; ++round) {
      std::string text = doc;
      int edits = 1 + static_cast<int>(rng() % 4);
      for (int e = 0; e < edits && !text.empty(); ++e) {
        std::size_t at = rng() % text.size();
        switch (rng() % 3) {
          case 0: text[at] = alphabet[rng() % alphabet.size()]; break;
          case 1: text.erase(at, 1 + rng() % 3); break;
          default: text.insert(at, 1, alphabet[rng() % alphabet.size()]);
        }
      }
      survive_all<ALL_READERS>(text);
    }
  }
}

TEST(HostileInput, DeepNestingIsRefused) {
  constexpr std::size_t kDepth = 100000;
  std::string arrays = std::string(kDepth, '[') + std::string(kDepth, ']');
  std::string objects;
  objects.reserve(kDepth * 8);
  for (std::size_t i = 0; i < kDepth; ++i) objects += R"({"type":)";
  objects += "1" + std::string(kDepth, '}');
  std::string unclosed(kDepth, '[');
  std::string in_unknown_key = R"({"unknown": )" + arrays + "}";
  for (const auto* text : {&arrays, &objects, &unclosed, &in_unknown_key}) {
    for (auto mode : {ReadMode::Stored, ReadMode::Command}) {
      auto r = testing::read_in<AuthConfig>(*text, mode);
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().message.starts_with("recursion limit exceeded")) << r.error().message;
    }
  }
}

}  // namespace
}  // namespace corvanite
