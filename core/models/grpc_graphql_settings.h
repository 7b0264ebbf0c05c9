#pragma once
// The gRPC and GraphQL sections of a request tab. The GraphQL query itself is the tab's
// `body` and its variables the tab's `graphql_variables`.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/reader/record_reader.h"

namespace corvanite {

// The fields' and variants' meanings are documented in their tables
// (grpc_graphql_settings.cpp, and `describe_enum` below), which the generated bindings
// show; the comments here add only what C++ callers need.

enum class GrpcDescriptorSource : std::uint8_t { Reflection, ProtoFiles };
inline constexpr std::array<std::string_view, 2> kGrpcDescriptorSourceNames{"reflection", "proto_files"};
inline constexpr std::array<std::string_view, 2> kGrpcDescriptorSourceDocs{
    "gRPC Server Reflection (`v1`, falling back to `v1alpha`).",
    "Local `.proto` files, compiled in-process (no `protoc` needed)."};
constexpr reader::EnumSpec describe_enum(reader::tag<GrpcDescriptorSource>) {
  return {"GrpcDescriptorSource", kGrpcDescriptorSourceNames,
          "Where a gRPC request gets its service descriptors (QRX-502).", kGrpcDescriptorSourceDocs};
}

enum class GraphqlSchemaSource : std::uint8_t { Introspection, SdlFile };
inline constexpr std::array<std::string_view, 2> kGraphqlSchemaSourceNames{"introspection", "sdl_file"};
inline constexpr std::array<std::string_view, 2> kGraphqlSchemaSourceDocs{
    "The standard introspection query, sent to the endpoint.",
    "A local SDL file (`schema.graphql`), for servers with introspection turned off."};
constexpr reader::EnumSpec describe_enum(reader::tag<GraphqlSchemaSource>) {
  return {"GraphqlSchemaSource", kGraphqlSchemaSourceNames, "Where a GraphQL request gets its schema (QRX-503).",
          kGraphqlSchemaSourceDocs};
}

struct GrpcSettings {
  GrpcDescriptorSource source = GrpcDescriptorSource::Reflection;
  std::vector<std::string> proto_files;
  std::vector<std::string> import_paths;
  std::string service;
  std::string method;
  std::string message;  //!< as typed, unparsed
  std::uint32_t deadline_ms = 0;
  std::vector<std::string> disabled_message_paths;
  bool operator==(const GrpcSettings&) const = default;
};

struct GraphqlSettings {
  std::string operation_name;
  std::string subscription_url;
  std::string connection_params;  //!< as typed, unparsed
  GraphqlSchemaSource schema_source = GraphqlSchemaSource::Introspection;
  std::string schema_file;
  std::vector<std::string> disabled_connection_paths;
  bool operator==(const GraphqlSettings&) const = default;
};

CORV_DECLARE_RECORD(GrpcSettings);
CORV_DECLARE_RECORD(GraphqlSettings);

CORV_DEFINE_READERS(GrpcSettings, grpc_settings)
CORV_DEFINE_READERS(GraphqlSettings, graphql_settings)
CORV_DEFINE_READERS(GrpcDescriptorSource, grpc_descriptor_source)
CORV_DEFINE_READERS(GraphqlSchemaSource, graphql_schema_source)

std::size_t match_grpc_settings_field(std::string_view key);     //!< 8 for an unknown key
std::size_t match_graphql_settings_field(std::string_view key);  //!< 6 for an unknown key

}  // namespace corvanite
