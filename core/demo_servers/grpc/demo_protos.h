#pragma once
// The demo gRPC services: the two .proto texts the program carries, compiled once per
// process into the descriptor pool that the demo server's handlers and reflection share.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "core/error.h"
#include "core/protocols/grpc/descriptors.h"

namespace google::protobuf {
class Descriptor;
class DynamicMessageFactory;
}  // namespace google::protobuf

namespace corvanite {

class DemoGrpcExchange;

inline constexpr std::string_view kDemoHelloFile = "hello.proto";
inline constexpr std::string_view kDemoServiceFile = "corvanite/demo/v1/demo.proto";

//! The texts of "hello.proto" (719 bytes) and "corvanite/demo/v1/demo.proto" (1,441 bytes).
extern const std::string_view kDemoHelloProto;
extern const std::string_view kDemoServiceProto;

//! Answers the requests under one gRPC Server Reflection version's prefix; empty while
//! the server offers no reflection, and the request is then refused as not implemented.
using ReflectionHandler = std::function<boost::asio::awaitable<void>(std::shared_ptr<DemoGrpcExchange>)>;

//! The compiled demo services, read-only once built and shared by every connection, call
//! and reflection handler.
struct DemoDescriptorPool {
  //! The files "hello.proto", "google/protobuf/empty.proto",
  //! "google/protobuf/timestamp.proto" and "corvanite/demo/v1/demo.proto", in that order,
  //! with their source information (comments and positions).
  std::shared_ptr<const GrpcDescriptorSet> descriptors;
  const google::protobuf::DescriptorPool* pool = nullptr;
  //! Makes the messages of `pool`; safe to use from several threads.
  std::shared_ptr<google::protobuf::DynamicMessageFactory> factory;
  //! Every file of the pool, in pool order, as one encoded FileDescriptorSet.
  std::string descriptor_set;
  ReflectionHandler reflection_v1;
  ReflectionHandler reflection_v1alpha;
};

//! The process's demo descriptor pool, compiled at the first call; later calls give the
//! same record. InvalidConfig "Could not compile …" should a text not compile.
Result<std::shared_ptr<const DemoDescriptorPool>> demo_protos();

//! A message type of the demo pool by full name ("hello.HelloRequest"). The demo texts
//! declare every name the handlers use, so a miss is a broken build, thrown as a logic
//! error.
const google::protobuf::Descriptor& demo_message_type(const DemoDescriptorPool& demo, std::string_view full_name);

}  // namespace corvanite
