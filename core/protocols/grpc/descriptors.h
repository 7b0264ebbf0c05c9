#pragma once
// Service descriptors of a gRPC tab: the .proto files compiled in process into a
// descriptor pool, and the catalog of services and methods that the interface shows.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/util/checked_file.h"
#include "core/reader/record_reader.h"

namespace google::protobuf {
class DescriptorPool;
class FileDescriptor;
class MethodDescriptor;
}  // namespace google::protobuf

namespace corvanite {

//! The four RPC types.
enum class GrpcMethodKind : std::uint8_t { Unary, ServerStreaming, ClientStreaming, BidiStreaming };
inline constexpr std::array<std::string_view, 4> kGrpcMethodKindNames{"unary", "server_streaming",
                                                                      "client_streaming", "bidi_streaming"};
constexpr reader::EnumSpec describe_enum(reader::tag<GrpcMethodKind>) {
  return {"GrpcMethodKind", kGrpcMethodKindNames, "The four RPC types."};
}

//! A method's kind by its two streaming flags.
GrpcMethodKind grpc_method_kind(const google::protobuf::MethodDescriptor& method);

struct GrpcMethodInfo {
  std::string name;
  std::string path;  //!< "/" service full name "/" method name
  GrpcMethodKind kind = GrpcMethodKind::Unary;
  std::string input_type;
  std::string output_type;
  std::string description;  //!< leading comment, trimmed; empty when unknown
};

struct GrpcServiceInfo {
  std::string name;  //!< full name
  std::string package;
  std::string file;
  std::string description;
  std::vector<GrpcMethodInfo> methods;  //!< in declaration order
};

struct GrpcCatalog {
  std::string key;
  std::string origin;
  std::optional<std::string> reflection_version;
  std::vector<GrpcServiceInfo> services;  //!< by full name, byte order
  std::vector<std::string> files;         //!< byte order
  std::uint32_t message_types = 0;
  std::vector<std::string> warnings;
  double loaded_at_ms = 0;
};

CORV_DECLARE_RECORD(GrpcMethodInfo);
CORV_DECLARE_RECORD(GrpcServiceInfo);
CORV_DECLARE_RECORD(GrpcCatalog);

//! A descriptor pool with the files it holds (a pool cannot list them itself). `owner`
//! keeps the pool and whatever it was built from alive; the set is read-only.
struct GrpcDescriptorSet {
  std::shared_ptr<const void> owner;
  const google::protobuf::DescriptorPool* pool = nullptr;
  std::vector<const google::protobuf::FileDescriptor*> files;  //!< imports included, each once
};

//! One diagnostic of the .proto compiler; `line` and `column` 0-based, -1 without a place.
struct ProtoDiagnostic {
  std::string file;
  int line = -1;
  int column = -1;
  std::string message;
};

//! "file:line:col: message" per diagnostic (1-based; "file: message" without a line),
//! equal neighbours once, a leading summary without a place dropped when more follow,
//! joined by line feeds.
std::string format_proto_errors(const std::vector<ProtoDiagnostic>& diagnostics);

struct CompiledProtos {
  std::shared_ptr<const GrpcDescriptorSet> descriptors;
  std::vector<std::string> warnings;
};

//! Compiles the selected .proto files (imports through the import paths, the folders of
//! files outside them, then the well-known files the program carries), keeping comments.
//! Every file goes through `read` (the engine passes its file-read lane), so only regular
//! files within 16 MiB are read. Synchronous: run it on the blocking pool.
Result<CompiledProtos> compile_proto_files(const std::vector<std::string>& proto_files,
                                           const std::vector<std::string>& import_paths,
                                           const FileReader& read = read_files_here());

//! A .proto text that the program carries, by the name its imports use.
struct ProtoSourceText {
  std::string name;
  std::string text;
};

//! Compiles the named files among `texts` (imports found among them by exact name, then
//! among the well-known files), keeping comments. InvalidConfig "Could not compile" as for
//! files on disk.
Result<std::shared_ptr<const GrpcDescriptorSet>> compile_proto_texts(std::vector<ProtoSourceText> texts,
                                                                     const std::vector<std::string>& names);

//! The catalog of a descriptor set, with an empty key: services other than the reflection
//! services sorted by full name, every file, every message type counted.
GrpcCatalog build_grpc_catalog(const GrpcDescriptorSet& descriptors, std::string origin,
                               std::optional<std::string> reflection_version, std::vector<std::string> warnings);

CORV_DEFINE_READERS(GrpcCatalog, grpc_catalog)

}  // namespace corvanite
