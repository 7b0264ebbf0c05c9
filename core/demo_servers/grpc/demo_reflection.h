#pragma once
// The demo gRPC server describing itself by gRPC Server Reflection: an index per version
// of the services, files and symbols it serves, and the handler of that version's one
// method, ServerReflectionInfo.

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/protocols/grpc/reflection/reflection_messages.h"
#include "core/demo_servers/grpc/demo_handlers.h"
#include "core/demo_servers/grpc/demo_protos.h"

namespace corvanite {

//! What one version serves; read-only once built, shared by every call of the version.
class ReflectionIndex {
 public:
  //! Registers the files of encoded FileDescriptorSets, in order; a file whose name is
  //! already registered is skipped. InvalidConfig when a set does not decode.
  static Result<ReflectionIndex> build(const std::vector<std::string_view>& descriptor_sets);

  //! Every service of every registered file, by full name, in registration order.
  const std::vector<std::string>& services() const { return services_; }
  //! The encoded FileDescriptorProto of a file, or null.
  const std::string* file(std::string_view name) const;
  //! The name of the file that declares a symbol (messages, nested messages, enums and
  //! their values under the enum's name, fields, oneofs, services, methods), or null.
  const std::string* file_of_symbol(std::string_view symbol) const;

  //! The answer to one request; a lookup failure or a request without a member as the
  //! status that ends the call.
  std::expected<ReflectionResponse, DemoStatus> answer(const ReflectionRequest& request) const;

 private:
  std::vector<std::string> services_;
  std::map<std::string, std::string, std::less<>> files_;
  std::map<std::string, std::string, std::less<>> symbols_;
};

//! The answer to one reflection request, or the status that ends the call.
using ReflectionAnswerer = std::function<std::expected<ReflectionResponse, DemoStatus>(const ReflectionRequest&)>;

//! Serves one ServerReflectionInfo call: each request answered in order, until the client
//! ends its side (status 0), a status ends the call, or a request cannot be read.
boost::asio::awaitable<void> serve_reflection_call(std::shared_ptr<DemoGrpcExchange> exchange, ReflectionAnswerer answer);

//! The handler of one version: ServerReflectionInfo answered from `index`; any other
//! method under the version's prefix refused with status 12 and no body.
ReflectionHandler make_reflection_handler(std::shared_ptr<const ReflectionIndex> index, ReflectionVersion version);

}  // namespace corvanite
