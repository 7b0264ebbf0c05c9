// Hostile and broken inputs: every reader returns a value or an error, never crashes.
// Run under the asan preset as well.

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/models/auth_config.h"
#include "core/models/network_settings.h"
#include "core/models/request_tab.h"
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
      // A value and an error both pass, so what really fails a text is a crash, a hang or a
      // sanitizer report during the read.
      EXPECT_FALSE(r.error().message.empty()) << text;
    }
  }
}

// With its types filled in, the function has the plain signature that Doc::feed points to, which
// lets documents with different reader lists sit in one vector.
template <class... Ts>
void survive_all(const std::string& text) {
  (survive<Ts>(text), ...);
}

//! Every node of the document replaced, one at a time, by each value of another kind.
void replace_each_node(nlohmann::ordered_json& node, nlohmann::ordered_json& root, std::vector<std::string>& out) {
  // The list is not filtered by the node's own kind, so a node that holds true is also replaced by
  // true. 4294967296 is one past the largest 32-bit value.
  static const nlohmann::ordered_json kOthers[] = {
      nullptr, true, 0, -1, 4294967296LL, 1.5, "x", nlohmann::ordered_json::array(), nlohmann::ordered_json::object(),
      nlohmann::ordered_json::array({1, "a", nullptr})};
  for (const auto& other : kOthers) {
    // `node` refers to a place inside `root`, so assigning to it changes what the dump of `root`
    // shows. It is put back before the next value is tried, which keeps each text one replacement
    // away from the document. `{"a":1}` has two nodes and so gives 20 texts.
    nlohmann::ordered_json saved = node;
    node = other;
    out.push_back(dump_compact(root));
    node = std::move(saved);
  }
  // Descends only after the loop has restored the node, since its children would otherwise be
  // gone. A child is assigned to but never added or removed, so the iteration stays valid.
  if (node.is_object() || node.is_array()) {
    for (auto& child : node) replace_each_node(child, root, out);
  }
}

//! A document and the readers that it is fed to (its own type first).
struct Doc {
  std::string text;
  void (*feed)(const std::string&);
};

std::vector<Doc> documents() {
  NetworkSettings net;
  // Rows are added because an empty array offers no row members for replace_each_node to reach.
  net.resolve_overrides.push_back({"r", "h\u00e9", 1, "ip", true});
  RequestTabState tab = new_request_tab("t", "n");
  tab.headers.push_back({"h", "k", "v", "", true});
  tab.form_data.push_back({"f", "k", "v", true, "", true});
  tab.websocket.templates.push_back({"w", "n", WsPayloadFormat::Hex, "00"});
  tab.mqtt.subscriptions.push_back({"s", "a/#", 1, true});
  tab.collection_id = "c";
  return {
      {dump_compact(reader::to_json(AuthConfig{})), &survive_all<AuthConfig, OAuth2Auth, JwtAuth, HttpMethod>},
      {dump_compact(reader::to_json(net)), &survive_all<NetworkSettings, std::vector<DnsOverride>, BodyMode>},
      {dump_compact(reader::to_json(tab)), &survive_all<RequestTabState>},
      {dump_compact(reader::to_json(tab.mqtt)), &survive_all<MqttSettings, std::vector<MqttSubscription>>},
      {dump_compact(reader::to_json(tab.websocket)), &survive_all<WebSocketSettings, GrpcSettings, GraphqlSettings>},
      {dump_compact(reader::to_json(tab.socketio)), &survive_all<SocketIoSettings>},
      {R"([{"id": "1", "key": "k\"\u00e9\ud83d\ude00", "value": "v", "description": "", "enabled": true}])",
       &survive_all<std::vector<KeyValueRow>, std::vector<FormDataField>>},
  };
}

TEST(HostileInput, WrongTypesEverywhere) {
  for (const auto& doc : documents()) {
    auto root = nlohmann::ordered_json::parse(doc.text);
    std::vector<std::string> variants;
    replace_each_node(root, root, variants);
    for (const auto& text : variants) doc.feed(text);
  }
}

TEST(HostileInput, TruncatedAndMutatedDocuments) {
  // The fixed seed gives the same edits on each run, so a failure can be repeated.
  std::mt19937 rng(12345);
  // Besides JSON's own characters there are two bytes that break UTF-8: 0xff, which never occurs
  // in it, and 0xc3, which needs a following byte.
  const std::string alphabet = "{}[]\":,0123456789-.eE+tfnul \\\xff\xc3";
  for (const auto& doc : documents()) {
    // The bound is inclusive, so the cuts run from the empty text to the whole document.
    for (std::size_t cut = 0; cut <= doc.text.size(); ++cut) doc.feed(doc.text.substr(0, cut));
    for (int round = 0; round < 500; ++round) {
      std::string text = doc.text;
      int edits = 1 + static_cast<int>(rng() % 4);
      // Erasing can empty the text, and the check then stops before a remainder by zero is taken.
      for (int e = 0; e < edits && !text.empty(); ++e) {
        std::size_t at = rng() % text.size();
        switch (rng() % 3) {
          case 0: text[at] = alphabet[rng() % alphabet.size()]; break;
          case 1: text.erase(at, 1 + rng() % 3); break;
          default: text.insert(at, 1, alphabet[rng() % alphabet.size()]);
        }
      }
      doc.feed(text);
    }
  }
}

TEST(HostileInput, DeepNestingIsRefused) {
  constexpr std::size_t kDepth = 100000;
  std::string arrays = std::string(kDepth, '[') + std::string(kDepth, ']');
  std::string objects;
  // `{"type":` is eight characters long, hence the factor.
  objects.reserve(kDepth * 8);
  for (std::size_t i = 0; i < kDepth; ++i) objects += R"({"type":)";
  objects += "1" + std::string(kDepth, '}');
  std::string unclosed(kDepth, '[');
  std::string in_unknown_key = R"({"unknown": )" + arrays + "}";
  std::string in_tab = R"({"id": "t", "name": "n", "method": "GET", "url": "", "auth": )" + objects + "}";
  // The limit has to act before the missing end of `unclosed` is noticed, and also inside values
  // that would only be skipped, as under the unknown key.
  for (const auto* text : {&arrays, &objects, &unclosed, &in_unknown_key, &in_tab}) {
    for (auto mode : {ReadMode::Stored, ReadMode::Command}) {
      auto r = testing::read_in<AuthConfig>(*text, mode);
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().message.starts_with("recursion limit exceeded")) << r.error().message;
      auto t = testing::read_in<RequestTabState>(*text, mode);
      ASSERT_FALSE(t);
      EXPECT_TRUE(t.error().message.starts_with("recursion limit exceeded")) << t.error().message;
    }
  }
}

}  // namespace
}  // namespace corvanite
