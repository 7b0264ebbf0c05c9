/*
 * Compiles the two demo .proto texts held here as string literals and hands the result to the
 * whole process as one shared record. demo_protos first looks in a mutex-guarded cell and, on a
 * miss, builds a record step by step: descriptors, pool and message factory, encoded descriptor
 * set, then the two reflection handlers that index that set. Later steps read what earlier ones
 * stored, so their order matters. A failed build returns before the cell is set, and the next call
 * compiles again.
 */
#include "core/demo_servers/grpc/demo_protos.h"

#include <mutex>

#include <fmt/core.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>

#include "core/protocols/grpc/reflection/reflection_protos.h"
#include "core/demo_servers/grpc/demo_reflection.h"

namespace corvanite {

namespace pb = google::protobuf;

// The comments inside the literal are part of the .proto text and stay in the descriptors as
// source information, so rewording one changes what reflection clients receive.
const std::string_view kDemoHelloProto = R"proto(syntax = "proto3";

package hello;

// Greets you, once with each kind of gRPC call.
service HelloService {
  // Unary: one request, one reply.
  rpc SayHello (HelloRequest) returns (HelloResponse);
  // Server streaming: one request, ten replies (200 ms apart).
  rpc LotsOfReplies (HelloRequest) returns (stream HelloResponse);
  // Client streaming: send several greetings, then end the stream for one reply.
  rpc LotsOfGreetings (stream HelloRequest) returns (HelloResponse);
  // Bidirectional streaming: one reply per greeting, as they arrive.
  rpc BidiHello (stream HelloRequest) returns (stream HelloResponse);
}

message HelloRequest {
  string greeting = 1;
}

message HelloResponse {
  string reply = 1;
}
)proto";

// demo_message_type finds these messages by package and name at run time, so a rename here still
// builds as C++ but throws once a handler asks for the old name.
const std::string_view kDemoServiceProto = R"proto(syntax = "proto3";

package corvanite.demo.v1;

import "google/protobuf/empty.proto";
import "google/protobuf/timestamp.proto";

// Exercises protobuf field types and gRPC status codes.
service DemoService {
  // Echoes the order back with a computed total.
  rpc CreateOrder (Order) returns (OrderReceipt);
  // Fails with the status code you ask for (e.g. 3 INVALID_ARGUMENT, 5 NOT_FOUND, 14 UNAVAILABLE).
  rpc Fail (FailRequest) returns (google.protobuf.Empty);
  // Streams `count` ticks, one every `interval_ms`.
  rpc Countdown (CountdownRequest) returns (stream Tick);
}

enum Priority {
  PRIORITY_UNSPECIFIED = 0;
  PRIORITY_LOW = 1;
  PRIORITY_HIGH = 2;
}

message LineItem {
  string sku = 1;
  int32 quantity = 2;
  double unit_price = 3;
}

message Order {
  string customer = 1;
  repeated LineItem items = 2;
  Priority priority = 3;
  map<string, string> labels = 4;
  google.protobuf.Timestamp deliver_by = 5;
  oneof contact {
    string email = 6;
    string phone = 7;
  }
  bool gift = 8;
  int64 order_number = 9;
}

message OrderReceipt {
  string order_id = 1;
  Order order = 2;
  double total = 3;
  int32 item_count = 4;
  google.protobuf.Timestamp received_at = 5;
}

message FailRequest {
  // gRPC status code, 1-16.
  int32 code = 1;
  string message = 2;
}

message CountdownRequest {
  int32 count = 1;
  int32 interval_ms = 2;
}

message Tick {
  int32 remaining = 1;
  google.protobuf.Timestamp at = 2;
}
)proto";

namespace {

std::mutex g_cell_mutex;
std::shared_ptr<const DemoDescriptorPool> g_cell;  // filled once, never cleared

std::string encode_descriptor_set(const GrpcDescriptorSet& descriptors) {
  pb::FileDescriptorSet set;
  for (const pb::FileDescriptor* file : descriptors.files) {
    pb::FileDescriptorProto* proto = set.add_file();
    file->CopyTo(proto);
    // CopyTo leaves out source information and JSON names. Without this call and the next, the
    // encoded files would lose their comments, positions and json_name values.
    file->CopySourceCodeInfoTo(proto);
    file->CopyJsonNameTo(proto);
  }
  return set.SerializeAsString();
}

//! The reflection handler of one version, over the demo files and the version's own
//! descriptor file. InvalidConfig "Demo reflection (v1): …" when it cannot be built.
Result<ReflectionHandler> demo_reflection_handler(const std::string& demo_set, const ReflectionVersion& version,
                                                  std::string_view own_text) {
  const auto failed = [&](const std::string& text) {
    return make_error(CoreErrorKind::InvalidConfig, fmt::format("Demo reflection ({}): {}", version.name, text));
  };
  const std::string own_name = fmt::format("reflection_{}.proto", version.name);
  auto own = compile_proto_texts({ProtoSourceText{own_name, std::string(own_text)}}, {own_name});
  if (!own) return failed(own.error().message);
  const std::string own_set = encode_descriptor_set(**own);
  // The demo set goes first because the index lists services in set order and keeps the first file
  // of a repeated name. Both strings need to live only until build returns, as the index stores
  // its own copies.
  auto index = ReflectionIndex::build({demo_set, own_set});
  if (!index) return failed(index.error().message);
  return make_reflection_handler(std::make_shared<const ReflectionIndex>(std::move(*index)), version);
}

}  // namespace

Result<std::shared_ptr<const DemoDescriptorPool>> demo_protos() {
  {
    // The inner block releases the mutex before the compile. Held on, it would be locked a second
    // time by this same thread further down, which std::mutex does not allow.
    std::lock_guard lock(g_cell_mutex);
    if (g_cell) return g_cell;
  }
  auto built = std::make_shared<DemoDescriptorPool>();
  built->descriptors = CORV_TRY(compile_proto_texts(
      {ProtoSourceText{std::string(kDemoHelloFile), std::string(kDemoHelloProto)},
       ProtoSourceText{std::string(kDemoServiceFile), std::string(kDemoServiceProto)}},
      {std::string(kDemoHelloFile), std::string(kDemoServiceFile)}));
  built->pool = built->descriptors->pool;
  // The factory keeps a plain pointer to the pool, and its messages depend on the factory, so
  // whoever holds a message must keep both alive.
  built->factory = std::make_shared<pb::DynamicMessageFactory>(built->pool);
  built->descriptor_set = encode_descriptor_set(*built->descriptors);
  built->reflection_v1 = CORV_TRY(demo_reflection_handler(built->descriptor_set, kReflectionV1, kReflectionV1ProtoText));
  built->reflection_v1alpha =
      CORV_TRY(demo_reflection_handler(built->descriptor_set, kReflectionV1alpha, kReflectionV1alphaProtoText));
  std::lock_guard lock(g_cell_mutex);
  // Two threads may both miss the cell and compile. The first to get here stores its record and
  // the other drops its own, so both return the same one.
  if (!g_cell) g_cell = std::move(built);
  return g_cell;
}

const pb::Descriptor& demo_message_type(const DemoDescriptorPool& demo, std::string_view full_name) {
  const pb::Descriptor* type = demo.pool->FindMessageTypeByName(std::string(full_name));
  if (type == nullptr) throw std::logic_error("demo message types are compiled in");
  return *type;
}

}  // namespace corvanite
