// The field tables describe every record completely enough for a generic walker to write
// type descriptions (bindings, schemas) from them.

#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/models/request_tab.h"

namespace corvanite {
namespace {

using reader::FieldInfo;
using reader::Presence;
using reader::TypeInfo;
using reader::TypeKind;

//! A TypeScript-like spelling of a type; records are named and collected for later.
std::string spell(const TypeInfo& t, std::set<std::string>& records) {
  switch (t.kind) {
    case TypeKind::Text: return "string";
    case TypeKind::Bool: return "boolean";
    case TypeKind::Integer: return "number";
    case TypeKind::List: return spell(t.element(), records) + "[]";
    case TypeKind::Optional: return spell(t.element(), records) + " | null";
    case TypeKind::Enum: {
      std::string out;
      for (auto name : t.variants) out += (out.empty() ? "\"" : " | \"") + std::string(name) + "\"";
      return out;
    }
    case TypeKind::Record: records.insert(std::string(t.name)); return std::string(t.name);
    case TypeKind::Channel: return "Channel";
    case TypeKind::Float:
    case TypeKind::Union:
    case TypeKind::Tuple: return "unknown";  // a request tab holds none of these
  }
  return "unknown";
}

TEST(TypeDescription, WalksTheWholeRequestTab) {
  std::set<std::string> seen;
  std::vector<TypeInfo> queue{reader::type_info<RequestTabState>()};
  std::map<std::string, std::string> interfaces;
  while (!queue.empty()) {
    TypeInfo t = queue.back();
    queue.pop_back();
    if (!seen.insert(std::string(t.name)).second) continue;
    std::string text;
    for (const FieldInfo& f : t.fields()) {
      std::set<std::string> nested;
      text += std::string(f.name) + (f.presence == Presence::Required ? ": " : "?: ") + spell(f.type(), nested) + "; ";
      // Queue the records a field names, directly or through lists and optionals.
      TypeInfo inner = f.type();
      while (inner.kind == TypeKind::List || inner.kind == TypeKind::Optional) inner = inner.element();
      if (inner.kind == TypeKind::Record) queue.push_back(inner);
    }
    interfaces[std::string(t.name)] = text;
  }
  const char* expected_records[] = {"RequestTabState", "KeyValueRow",    "FormDataField",   "NetworkSettings",
                                    "DnsOverride",     "AuthConfig",     "BasicAuth",       "BearerAuth",
                                    "ApiKeyAuth",      "DigestAuth",     "JwtAuth",         "AwsSigV4Auth",
                                    "OAuth2Auth",      "WebSocketSettings", "WsMessageTemplate", "GrpcSettings",
                                    "GraphqlSettings", "MqttSettings",   "MqttSubscription", "SocketIoSettings"};
  EXPECT_EQ(interfaces.size(), std::size(expected_records));
  for (const char* name : expected_records) EXPECT_TRUE(interfaces.contains(name)) << name;
  EXPECT_TRUE(interfaces["RequestTabState"].starts_with(
      "id: string; name: string; method: \"GET\" | \"POST\" | \"PUT\" | \"PATCH\" | \"DELETE\" | \"HEAD\" | "
      "\"OPTIONS\"; url: string; params?: KeyValueRow[]; "));
  EXPECT_TRUE(interfaces["RequestTabState"].ends_with("dirty?: boolean; collection_id?: string | null; omit_default_headers?: boolean; "));
  EXPECT_EQ(interfaces["DnsOverride"], "id?: string; host: string; port?: number; ip: string; enabled?: boolean; ");
  EXPECT_EQ(reader::type_info<RequestTabState>().fields().size(), 28u);
}

}  // namespace
}  // namespace corvanite
