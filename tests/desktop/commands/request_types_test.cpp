// The request, network, protocol-section, collection, HTTP result and stream types as the
// generated bindings describe them: the fields the interface may leave out, the
// documentation taken from the field tables, the activity rail's sections that no command
// names, and the named types each record brings into a collection (each once).

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/http/execution_result.h"
#include "core/models/auth_config.h"
#include "core/http/streaming/stream_type_info.h"
#include "core/models/activity_section.h"
#include "core/models/request_tab.h"
#include "core/storage/collections_fs/collection_summary.h"
#include "desktop/bindings/bindings_writer.h"
#include "desktop/bindings/type_collection.h"
#include "desktop/bindings/typed_command_list.h"

namespace corvanite::desktop {
namespace {

using Json = nlohmann::json;

// Generates the bindings of the whole command table once and lets the tests look up type
// definitions, TypeScript fragments and documentation in that one result. `definitions` parses the
// schema part of the same text, also once, so the tests share read-only data and do not depend on
// their order. The tests about nested types and about what the commands reach fill their own
// `TypeCollection` instead, and the texts of enumeration variants are read straight from
// `describe_enum`.
const GeneratedBindings& bindings() {
  static const GeneratedBindings generated = generate_bindings(app_command_table());
  return generated;
}

// The result is const, and the const `operator[]` of nlohmann::json needs the key to exist. A type
// or field named in the tables below must therefore be in the schema; a misspelt one is not
// reported as a plain mismatch.
const Json& definitions() {
  // The "definitions" part is copied into the static before the temporary parsed document goes
  // away.
  static const Json parsed = Json::parse(bindings().schema_json)["definitions"];
  return parsed;
}

// Returns a set, so comparisons ignore the order in which types were added, but a surplus name
// fails as a missing one does.
std::set<std::string> request_type_names(const TypeCollection& types) {
  std::set<std::string> out;
  for (const auto& [key, type] : types.types()) out.insert(key.name);
  return out;
}

TEST(RequestTypes, TheActivityRailsSectionsAreDescribedThoughNoCommandNamesThem) {
  // The comment and the type are searched as one piece, so the text must stand directly above the
  // type, and the sections must keep this order.
  EXPECT_NE(bindings().commands_ts.find("/**\n * Left activity rail sections in the Corvanite workbench.\n */\n"
                                        "export type ActivitySection = \"collections\" | \"history\" | \"environments\" | "
                                        "\"flows\" | \"proxy\" | \"webhook\" | \"mock_chaos\" | \"chaos\" | \"load_test\" | "
                                        "\"schedules\";\n"),
            std::string::npos);
  const Json& section = definitions()["ActivitySection"];
  EXPECT_EQ(section["description"], "Left activity rail sections in the Corvanite workbench.");
  // Ten sections, as many as the TypeScript line above lists.
  EXPECT_EQ(section["enum"].size(), 10u);
  // No command reaches it: the list alone leaves it out.
  TypeCollection from_commands;
  // Fills a collection from the commands alone. The type is missing there and present in the
  // bindings, so `generate_bindings` must add it from somewhere else; dropping that step would
  // lose it without any command changing.
  command_type_list(app_command_table(), from_commands);
  EXPECT_FALSE(from_commands.contains("ActivitySection"));
}

TEST(RequestTypes, OnlyTheFieldsThatMustBeThereAreRequired) {
  struct Case {
    const char* type;
    std::vector<std::string> required;
  };
  // An empty list means that the interface may send an empty object for that type, with every
  // field left to its default. A new field that must be there has to be added to its row here.
  const Case cases[] = {
      {"RequestTabState", {"id", "name", "method", "url"}},
      {"KeyValueRow", {"key", "value"}},
      {"FormDataField", {"key"}},
      {"DnsOverride", {"host", "ip"}},
      {"NetworkSettings", {}},
      {"WsMessageTemplate", {"name"}},
      {"MqttSubscription", {"topic"}},
      {"WebSocketSettings", {}},
      {"GrpcSettings", {}},
      {"GraphqlSettings", {}},
      {"MqttSettings", {}},
      {"SocketIoSettings", {}},
      {"CollectionFolder", {"id", "name", "relative_path"}},
      {"TimingWaterfall",
       {"redirect_us", "dns_lookup_us", "tcp_connect_us", "proxy_tunnel_us", "tls_handshake_us", "request_write_us",
        "ttfb_us", "content_download_us", "total_us"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // JSON arrays compare in order, so the names must stand as the schema lists them. An empty
    // list matches only an empty array: the "required" key has to be written even when no field is
    // required.
    EXPECT_EQ(definitions()[c.type]["required"], Json(c.required));
  }
  // The result leaves out only what a send may not have had.
  std::set<std::string> absent;
  const Json& result = definitions()["HttpExecutionResult"];
  // Starts with every property and takes away the required ones. What remains may be absent:
  // `auth` is a property that is not required, so it stays in the set.
  for (const auto& [name, property] : result["properties"].items()) absent.insert(name);
  for (const auto& name : result["required"]) absent.erase(name.get<std::string>());
  EXPECT_EQ(absent, (std::set<std::string>{"chained_values", "auth", "scripts"}));

  // What the interface is told: an optional member where the key may be left out, null
  // only where the value admits it.
  for (const char* line : {"  id: string;\n  name: string;\n  method: HttpMethod;\n  url: string;\n"
                           "  params?: KeyValueRow[];\n",
                           "  collection_id?: string | null;\n",
                           "  omit_default_headers: boolean;\n}\n", "  resolve_overrides?: DnsOverride[];\n",
                           "  network?: NetworkSettings | null;\n", "  auth_us?: number;\n",
                           "  chained_values?: ChainedValueInfo[];\n", "  content_encoding: string | null;\n"}) {
    // The fragments tell absent from null: `auth_us?: number` may be left out but is not null,
    // `content_encoding: string | null` is there but may be null, and `collection_id?: string |
    // null` allows both. The brace after `omit_default_headers` pins it as the last member of its
    // type.
    EXPECT_NE(bindings().commands_ts.find(line), std::string::npos) << line;
  }
}

TEST(RequestTypes, DocumentationComesFromTheTablesOnce) {
  struct Case {
    const char* type;
    const char* doc;
  };
  // The texts are compared whole, line breaks included, so a changed word in a field table has to
  // be changed here as well.
  const Case types[] = {
      {"RequestTabState", "State of an open request tab in the multi-tab workbench."},
      {"RequestProtocol", "Which protocol a request tab speaks (QRX-501)."},
      {"HttpMethod", "Supported HTTP methods in the Request Builder."},
      {"KeyValueRow", "A toggleable key-value row used in Query Params, Headers, and Form fields."},
      {"BodyMode", "Postman-style request body mode."},
      {"NetworkSettings", "Per-request network, DNS, TLS and transfer settings (the request's \"Network\" tab)."},
      {"HttpVersionPref", "Which HTTP version the engine should negotiate."},
      {"ProxyMode", "Outbound proxy type."},
      {"WsPayloadFormat", "How a WebSocket message payload typed in the composer is encoded."},
      {"WebSocketSettings", "WebSocket-only settings of a request (QRX-501)."},
      {"GraphqlSettings",
       "GraphQL-only settings of a request (QRX-503). The query is the request `body` and the\n"
       "variables are `graphql_variables`."},
      {"MqttSubscription", "One topic filter of an MQTT request (`sensors/#`, `home/+/temp`)."},
      {"SocketIoVersion", "Socket.IO server generation (QRX-503)."},
      {"CollectionFormat", "On-disk serialization format for Git-friendly Collections."},
      {"CollectionFolder",
       "Subfolder inside a Git-backed collection directory. Folders nest: `relative_path` is\n"
       "`/`-separated (e.g. `auth/oauth`)."},
      {"TimingWaterfall", "Per-phase durations of the final request hop, in microseconds."},
      {"CertificateInfo", "Parsed X.509 certificate in the peer chain."},
      {"TlsInspection", "Negotiated TLS session details and the verified (or not) certificate chain."},
      {"DnsResolution", "How the target host was resolved."},
      {"HttpExecutionResult", "Full result of one executed request."},
      {"StreamEvent", "One SSE event, NDJSON line or network chunk."},
  };
  // The type's name is added to the message because the loop goes on after a mismatch and may
  // report several.
  for (const auto& c : types) EXPECT_EQ(definitions()[c.type]["description"], c.doc) << c.type;

  struct FieldCase {
    const char* type;
    const char* field;
    const char* doc;
  };
  // A sample of fields, not all of them; several of these texts explain a special value, such as 0
  // for no timeout or for no keep-alive.
  const FieldCase fields[] = {
      {"RequestTabState", "network_inherit",
       "`true`: ignore `network` and use the nearest folder / collection / global settings."},
      {"NetworkSettings", "timeout_ms", "Whole-request timeout. `0` disables the timeout."},
      {"WebSocketSettings", "max_message_mb", "Largest message accepted, in MB (0 = the 64 MB default)."},
      {"MqttSettings", "keep_alive_secs", "Seconds between keep-alive pings. `0` turns keep-alive off."},
      {"SocketIoSettings", "spread_args", "A JSON array payload is sent as separate arguments (`emit(\"e\", 1, 2)`)."},
      {"CollectionSyncEvent", "kind",
       "`\"updated\"` when valid YAML/TOML changes were synced, `\"self_write\"` when the change was\n"
       "Corvanite's own save, `\"parse_error\"` when syntax is corrupted."},
      {"TimingWaterfall", "ttfb_us", "\"Waiting\": request fully written -> first response byte."},
      {"TlsInspection", "verification_error", "Why verification failed (only reachable with \"Allow insecure TLS\" on)."},
      {"StreamProgress", "events_dropped", "Events not sent live because a batch was full (still in the body)."},
  };
  for (const auto& c : fields) {
    // Looks the text up under the field's own property, so a description that stands only on the
    // field's type does not count.
    EXPECT_EQ(definitions()[c.type]["properties"][c.field]["description"], c.doc) << c.type << "." << c.field;
  }
  // The variants' texts are in the enumerations' tables.
  EXPECT_EQ(describe_enum(reader::tag<WsReconnect>{}).variant_docs[1],
            "Up to 10 attempts, waiting 1 s, 2 s, 4 s ... (at most 30 s) between them.");
  // Variants are addressed by their position in the enumeration's table, so one inserted earlier
  // shifts the index used here.
  EXPECT_EQ(describe_enum(reader::tag<StreamCloseReason>{}).variant_docs[2], "The request timeout ended a finite stream.");
  EXPECT_EQ(describe_enum(reader::tag<BodyMode>{}).variant_docs[4],
            "The whole body is the bytes of one local file (`body` holds the path).");
  // An enumeration without a text has an empty string, not a made-up description.
  EXPECT_TRUE(describe_enum(reader::tag<StreamMode>{}).doc.empty());
}

// The authentication enumerations' variant texts, one per variant where a text is given.
TEST(AuthTypes, VariantTextsStandInTheEnumerationsTables) {
  // The specification is held beside the texts expected for it, one entry per variant in table
  // order.
  struct Case {
    reader::EnumSpec spec;
    std::vector<std::string_view> docs;
  };
  // A variant without a text is listed as an empty string, so that the texts after it keep their
  // positions. For `AuthType` only the first variant has one.
  const Case cases[] = {
      {describe_enum(reader::tag<AuthType>{}),
       {"Use the nearest folder / collection auth (\"Inherit auth from parent\").", "", "", "", "", "", "", "", ""}},
      {describe_enum(reader::tag<OAuth2ClientAuth>{}),
       {"`Authorization: Basic base64(client_id:client_secret)`.", "`client_id` / `client_secret` in the form body."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.spec.name));
    // The two lists are matched by index, so text i belongs to name i only while they are equally
    // long. ASSERT ends the test on a mismatch.
    ASSERT_EQ(c.spec.variant_docs.size(), c.spec.names.size());
    // Both sides are made vectors of the same type, so one comparison covers length, order and
    // text.
    EXPECT_EQ(std::vector<std::string_view>(c.spec.variant_docs.begin(), c.spec.variant_docs.end()), c.docs);
  }
}

TEST(RequestTypes, EachRecordBringsItsNestedTypesOnce) {
  TypeCollection network;
  // Only the settings record is added; the other three names must be found by following its
  // fields, such as `resolve_overrides` to `DnsOverride`.
  network.add(reader::type_info<NetworkSettings>());
  EXPECT_EQ(request_type_names(network), (std::set<std::string>{"NetworkSettings", "DnsOverride", "HttpVersionPref", "ProxyMode"}));

  TypeCollection websocket;
  websocket.add(reader::type_info<WebSocketSettings>());
  // `WsPayloadFormat` and `WsReconnect` are enumerations: they count as named types just as
  // records do.
  EXPECT_EQ(request_type_names(websocket),
            (std::set<std::string>{"WebSocketSettings", "WsMessageTemplate", "WsPayloadFormat", "WsReconnect"}));

  TypeCollection stream;
  // The message is a choice between several shapes, so its type is asked from the codec. Its parts
  // bring the rest: "opened" carries the mode, "closed" the reason.
  stream.add(reader::Codec<StreamMessage>::type());
  EXPECT_EQ(request_type_names(stream), (std::set<std::string>{"StreamMessage", "StreamMode", "StreamEvent", "StreamEventKind",
                                                     "StreamProgress", "StreamCloseReason"}));

  TypeCollection tab;
  tab.add(reader::type_info<RequestTabState>());
  // Checks a choice of names instead of the full set, so a type added to the tab does not break
  // this test.
  for (auto name : {"KeyValueRow", "FormDataField", "NetworkSettings", "AuthConfig", "RequestProtocol", "MqttSettings",
                    "SocketIoVersion"})
    EXPECT_TRUE(tab.contains(name)) << name;
  const std::size_t held = tab.size();
  // The tab a second time, and then a row type that the tab had already brought: neither may
  // change the size. The second case covers a type that first came in nested and is then added
  // directly.
  tab.add(reader::type_info<RequestTabState>());
  tab.add(reader::type_info<KeyValueRow>());
  EXPECT_EQ(tab.size(), held);
}

}  // namespace
}  // namespace corvanite::desktop
