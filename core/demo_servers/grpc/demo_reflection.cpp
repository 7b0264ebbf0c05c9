/*
 * Answers gRPC server reflection calls from an index of encoded descriptor files.
 * ReflectionIndex::build decodes descriptor sets into three lookups: file name to bytes, symbol to
 * file name, and a list of services. make_reflection_handler binds such an index to one protocol
 * version; for each call it checks the path, then serve_reflection_call reads requests, has the
 * index answer them and writes framed replies. The index is only read after build, so calls can
 * share it. The response head must go out before the first reply, and whether it has decides how a
 * call is ended.
 */
#include "core/demo_servers/grpc/demo_reflection.h"

#include <climits>

#include <fmt/core.h>
#include <google/protobuf/descriptor.pb.h>

#include "core/demo_servers/grpc/demo_grpc_router.h"
#include "core/demo_servers/grpc/h2_server.h"

namespace corvanite {

namespace asio = boost::asio;
namespace pb = google::protobuf;

namespace {

constexpr std::int32_t kStatusNotFound = 5, kStatusInvalidArgument = 3, kStatusInternal = 13;

//! Records the symbols one file declares, each under its full name; a name already
//! recorded keeps its first file.
class SymbolCollector {
 public:
  // Both arguments are kept by reference, so the map and the file name must outlive the collector,
  // as they do within one round of the loop in build.
  SymbolCollector(std::map<std::string, std::string, std::less<>>& symbols, const std::string& file)
      : symbols_(symbols), file_(file) {}

  void add(const std::string& name) { symbols_.try_emplace(name, file_); }

  void message(const std::string& scope, const pb::DescriptorProto& message) {
    const std::string full = scope + message.name();
    add(full);
    for (const auto& field : message.field()) add(full + "." + field.name());
    for (const auto& oneof : message.oneof_decl()) add(full + "." + oneof.name());
    // The parent's full name becomes the scope. For Order in corvanite.demo.v1, the entry type
    // protobuf makes for the labels map is recorded as corvanite.demo.v1.Order.LabelsEntry.
    for (const auto& nested : message.nested_type()) this->message(full + ".", nested);
    for (const auto& nested : message.enum_type()) enumeration(full + ".", nested);
  }

  void enumeration(const std::string& scope, const pb::EnumDescriptorProto& enumeration) {
    const std::string full = scope + enumeration.name();
    add(full);
    for (const auto& value : enumeration.value()) add(full + "." + value.name());
  }

 private:
  std::map<std::string, std::string, std::less<>>& symbols_;
  const std::string& file_;
};

DemoStatus status(std::int32_t code, std::string message) { return DemoStatus{code, std::move(message), {}}; }

//! Ends the call with a status: as trailers after answers, or as a trailers-only answer.
void end_call(DemoGrpcExchange& exchange, bool answered, const DemoStatus& status) {
  if (answered) {
    finish_with_status(exchange, status);
  } else {
    answer_trailers_only(exchange, status);
  }
}

}  // namespace

Result<ReflectionIndex> ReflectionIndex::build(const std::vector<std::string_view>& descriptor_sets) {
  ReflectionIndex index;
  for (std::size_t i = 0; i < descriptor_sets.size(); ++i) {
    pb::FileDescriptorSet set;
    // ParseFromArray takes an int length, so the size is checked before the cast, which could
    // otherwise turn a large size negative. The error counts sets from 1: a bad second set is
    // reported as descriptor set 2.
    if (descriptor_sets[i].size() > INT_MAX || !set.ParseFromArray(descriptor_sets[i].data(), static_cast<int>(descriptor_sets[i].size()))) {
      return make_error(CoreErrorKind::InvalidConfig, fmt::format("descriptor set {} does not decode", i + 1));
    }
    for (const pb::FileDescriptorProto& file : set.file()) {
      // Skips a repeated file whole, before its symbols and services are read; otherwise a file
      // present in two sets would have its services listed twice.
      if (index.files_.contains(file.name())) continue;
      index.files_.emplace(file.name(), file.SerializeAsString());
      // Package hello gives the scope "hello." and so hello.HelloRequest; without a package the
      // names get no leading dot.
      const std::string scope = file.package().empty() ? "" : file.package() + ".";
      SymbolCollector symbols(index.symbols_, file.name());
      for (const auto& message : file.message_type()) symbols.message(scope, message);
      for (const auto& enumeration : file.enum_type()) symbols.enumeration(scope, enumeration);
      for (const auto& service : file.service()) {
        const std::string full = scope + service.name();
        symbols.add(full);
        for (const auto& method : service.method()) symbols.add(full + "." + method.name());
        index.services_.push_back(full);
      }
    }
  }
  return index;
}

// The pointer leads into the index's own map, so it is valid only while the index lives.
const std::string* ReflectionIndex::file(std::string_view name) const {
  auto found = files_.find(name);
  return found == files_.end() ? nullptr : &found->second;
}

const std::string* ReflectionIndex::file_of_symbol(std::string_view symbol) const {
  auto found = symbols_.find(symbol);
  return found == symbols_.end() ? nullptr : &found->second;
}

// An error from here is more than one failed answer: serve_reflection_call ends the whole call
// with it, and later requests on the stream go unanswered.
std::expected<ReflectionResponse, DemoStatus> ReflectionIndex::answer(const ReflectionRequest& request) const {
  ReflectionResponse response;
  response.valid_host = request.host;
  response.original_request = request;
  switch (request.kind) {
    case ReflectionRequestKind::FileByFilename: {
      const std::string* bytes = file(request.name);
      if (bytes == nullptr) return std::unexpected(status(kStatusNotFound, fmt::format("file '{}' not found", request.name)));
      response.kind = ReflectionAnswerKind::FileDescriptors;
      response.file_descriptors.push_back(*bytes);
      return response;
    }
    case ReflectionRequestKind::FileContainingSymbol: {
      const std::string* name = file_of_symbol(request.name);
      if (name == nullptr) return std::unexpected(status(kStatusNotFound, fmt::format("symbol '{}' not found", request.name)));
      response.kind = ReflectionAnswerKind::FileDescriptors;
      // The inner lookup cannot give null, because build stores a file before it records that
      // file's symbols. Imports are not added: asking for corvanite.demo.v1.Order returns the demo
      // file alone, and the client requests timestamp.proto by name.
      response.file_descriptors.push_back(*file(*name));
      return response;
    }
    case ReflectionRequestKind::FileContainingExtension:
      return std::unexpected(status(kStatusNotFound, "extensions are not supported"));
    case ReflectionRequestKind::AllExtensionNumbersOfType:
      // Succeeds with no numbers filled in, whatever type was named, even one the index does not
      // know.
      response.kind = ReflectionAnswerKind::ExtensionNumbers;
      return response;
    case ReflectionRequestKind::ListServices:
      response.kind = ReflectionAnswerKind::ListServices;
      response.services = services_;
      return response;
    case ReflectionRequestKind::None:
      break;
  }
  return std::unexpected(status(kStatusInvalidArgument, "invalid MessageRequest"));
}

asio::awaitable<void> serve_reflection_call(std::shared_ptr<DemoGrpcExchange> exchange, ReflectionAnswerer answer) {
  DemoRequestStream requests(exchange);
  bool answered = false;
  // One answer per request, in order, until the client ends its side or a status ends
  // the call.
  for (;;) {
    std::optional<DemoStreamItem> item = co_await requests.next();
    // Must come before the test for an empty item: next() also gives none when the stream is gone,
    // which would then pass for a clean end and be answered with status 0.
    if (exchange->gone()) co_return;
    if (!item) {
      end_call(*exchange, answered, status(0, ""));
      co_return;
    }
    if (const auto* failure = std::get_if<DemoStatus>(&*item)) {
      end_call(*exchange, answered, *failure);
      co_return;
    }
    auto request = decode_reflection_request(std::get<std::string>(*item));
    if (!request) {
      end_call(*exchange, answered, status(kStatusInternal, "invalid ServerReflectionRequest: " + request.error()));
      co_return;
    }
    auto response = answer(*request);
    if (!response) {
      end_call(*exchange, answered, response.error());
      co_return;
    }
    auto framed = grpc_frame_message(encode_reflection_response(*response), UINT32_MAX, kDemoServerFrameTexts);
    if (!framed) {
      end_call(*exchange, answered, status(framed.error().code, framed.error().message));
      co_return;
    }
    // The head waits until a first reply is framed, so a call that fails earlier, or ends without
    // a request, can still be answered with trailers only.
    if (!answered) {
      exchange->respond({{"content-type", "application/grpc"}}, true);
      answered = true;
    }
    if (!co_await exchange->write_body(std::move(*framed))) co_return;
  }
}

namespace {

asio::awaitable<void> serve_version(std::shared_ptr<const ReflectionIndex> index, ReflectionVersion version,
                                    std::shared_ptr<DemoGrpcExchange> exchange) {
  // Any other path under this version's prefix gets status 12, UNIMPLEMENTED, in the response head
  // with no body.
  if (exchange->path() != version.method_path) {
    exchange->respond({{"grpc-status", "12"}, {"content-type", "application/grpc"}}, false);
    co_return;
  }
  ReflectionAnswerer answer = [index](const ReflectionRequest& request) { return index->answer(request); };
  co_await serve_reflection_call(std::move(exchange), std::move(answer));
}

}  // namespace

ReflectionHandler make_reflection_handler(std::shared_ptr<const ReflectionIndex> index, ReflectionVersion version) {
  return [index = std::move(index), version](std::shared_ptr<DemoGrpcExchange> exchange) {
    // The lambda is no coroutine itself; it passes copies into serve_version, whose parameters are
    // taken by value. A running call therefore holds its own share of the index and does not
    // depend on the handler object staying alive.
    return serve_version(index, version, std::move(exchange));
  };
}

}  // namespace corvanite
