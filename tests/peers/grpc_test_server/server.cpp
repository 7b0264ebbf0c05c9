// A gRPC++ server of grpc.testing.TestService for the client's tests, on loopback:
//   grpc_test_server <port> [<cert.pem> <key.pem>]
// Plaintext without a certificate, TLS with one. It prints "ready" once it listens.
// - UnaryCall: answers a payload of `response_size` zero bytes; `response_status` ends
//   the call with that code and message (the message "with details" adds a
//   google.rpc.Status holding a BadRequest and a Duration); `response_compressed` makes
//   the answer gzip-compressed. The deadline the call arrived with is echoed in the
//   initial metadata `x-deadline-ms` (whole milliseconds left).
// - StreamingOutputCall: one answer per `response_parameters`, each after its
//   `interval_us` (the slow method).
// - StreamingInputCall: the sum of the payload sizes it received.
// - FullDuplexCall: answers each request as StreamingOutputCall does, then its status.
// It also offers gRPC++'s server reflection, which in this gRPC release speaks v1alpha only.

#include <grpcpp/ext/proto_server_reflection_plugin.h>
#include <grpcpp/grpcpp.h>
#include <google/protobuf/duration.pb.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "grpc/testing/test.grpc.pb.h"
#include "rpc_details.pb.h"

namespace {

using grpc::ServerContext;
using grpc::Status;
using grpc::StatusCode;
namespace testing = grpc::testing;

void echo_deadline(ServerContext* context) {
  const auto left = context->deadline() - std::chrono::system_clock::now();
  if (context->raw_deadline().tv_sec < 100'000'000'000LL &&
      left < std::chrono::hours(24 * 365)) {
    context->AddInitialMetadata(
        "x-deadline-ms", std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()));
  }
}

Status status_of(const testing::EchoStatus& echo) {
  if (echo.message() != "with details") return Status(static_cast<StatusCode>(echo.code()), echo.message());
  google::rpc::Status rich;
  rich.set_code(echo.code());
  rich.set_message(echo.message());
  google::rpc::BadRequest bad;
  auto* violation = bad.add_field_violations();
  violation->set_field("name");
  violation->set_description("must not be empty");
  rich.add_details()->PackFrom(bad);
  google::protobuf::Duration retry;
  retry.set_seconds(1);
  retry.set_nanos(500'000'000);
  rich.add_details()->PackFrom(retry);
  return Status(static_cast<StatusCode>(echo.code()), echo.message(), rich.SerializeAsString());
}

template <class Writer>
bool answer_parameters(const testing::StreamingOutputCallRequest& request, Writer* writer) {
  for (const auto& parameters : request.response_parameters()) {
    if (parameters.interval_us() > 0) std::this_thread::sleep_for(std::chrono::microseconds(parameters.interval_us()));
    testing::StreamingOutputCallResponse response;
    response.mutable_payload()->set_body(std::string(static_cast<std::size_t>(parameters.size()), '\0'));
    if (!writer->Write(response)) return false;
  }
  return true;
}

class TestService final : public testing::TestService::Service {
  Status EmptyCall(ServerContext*, const testing::Empty*, testing::Empty*) override { return Status::OK; }

  Status UnaryCall(ServerContext* context, const testing::SimpleRequest* request,
                   testing::SimpleResponse* response) override {
    echo_deadline(context);
    if (request->response_compressed().value()) context->set_compression_algorithm(GRPC_COMPRESS_GZIP);
    if (request->has_response_status() && request->response_status().code() != 0) {
      return status_of(request->response_status());
    }
    response->mutable_payload()->set_body(std::string(static_cast<std::size_t>(request->response_size()), '\0'));
    return Status::OK;
  }

  Status StreamingOutputCall(ServerContext* context, const testing::StreamingOutputCallRequest* request,
                             grpc::ServerWriter<testing::StreamingOutputCallResponse>* writer) override {
    echo_deadline(context);
    answer_parameters(*request, writer);
    if (request->has_response_status()) return status_of(request->response_status());
    return Status::OK;
  }

  Status StreamingInputCall(ServerContext*, grpc::ServerReader<testing::StreamingInputCallRequest>* reader,
                            testing::StreamingInputCallResponse* response) override {
    testing::StreamingInputCallRequest request;
    std::int32_t total = 0;
    while (reader->Read(&request)) total += static_cast<std::int32_t>(request.payload().body().size());
    response->set_aggregated_payload_size(total);
    return Status::OK;
  }

  Status FullDuplexCall(ServerContext*, grpc::ServerReaderWriter<testing::StreamingOutputCallResponse,
                                                                 testing::StreamingOutputCallRequest>* stream) override {
    testing::StreamingOutputCallRequest request;
    while (stream->Read(&request)) {
      if (request.has_response_status() && request.response_status().code() != 0) {
        return status_of(request.response_status());
      }
      if (!answer_parameters(request, stream)) break;
    }
    return Status::OK;
  }
};

std::string read_file(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: grpc_test_server <port> [<cert.pem> <key.pem>]\n");
    return 2;
  }
  std::shared_ptr<grpc::ServerCredentials> credentials = grpc::InsecureServerCredentials();
  if (argc == 4) {
    grpc::SslServerCredentialsOptions options;
    options.pem_key_cert_pairs.push_back({read_file(argv[3]), read_file(argv[2])});
    credentials = grpc::SslServerCredentials(options);
  }
  TestService service;
  grpc::reflection::InitProtoReflectionServerBuilderPlugin();
  grpc::ServerBuilder builder;
  int port = 0;
  builder.AddListeningPort(std::string("127.0.0.1:") + argv[1], credentials, &port);
  builder.RegisterService(&service);
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  if (!server || port == 0) {
    std::fprintf(stderr, "could not listen on 127.0.0.1:%s\n", argv[1]);
    return 1;
  }
  std::printf("ready %d\n", port);
  std::fflush(stdout);
  server->Wait();
  return 0;
}
