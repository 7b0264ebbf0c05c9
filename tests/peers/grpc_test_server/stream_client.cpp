// The gRPC++ side of the streaming benchmark, on the gRPC++ test server:
//   grpc_stream_client stream <port> <messages>  reads one StreamingOutputCall answer of
//       `messages` 16-byte messages; prints nanoseconds per message and its peak RSS in KiB
//   grpc_stream_client fresh <port> <calls>      makes `calls` UnaryCall requests one after
//       the other, each on a new channel; prints microseconds per call and its peak RSS

#include <grpcpp/grpcpp.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "grpc/testing/test.grpc.pb.h"

namespace {

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

std::shared_ptr<grpc::Channel> channel_to(const std::string& port) {
  return grpc::CreateChannel("127.0.0.1:" + port, grpc::InsecureChannelCredentials());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: grpc_stream_client stream|fresh <port> <count>\n");
    return 2;
  }
  const std::string mode = argv[1];
  const std::string port = argv[2];
  const int count = std::stoi(argv[3]);
  const auto start = std::chrono::steady_clock::now();
  if (mode == "stream") {
    auto stub = grpc::testing::TestService::NewStub(channel_to(port));
    grpc::testing::StreamingOutputCallRequest request;
    for (int i = 0; i < count; ++i) request.add_response_parameters()->set_size(16);
    grpc::ClientContext context;
    auto reader = stub->StreamingOutputCall(&context, request);
    grpc::testing::StreamingOutputCallResponse response;
    int received = 0;
    while (reader->Read(&response)) ++received;
    if (!reader->Finish().ok() || received != count) {
      std::fprintf(stderr, "the stream failed after %d messages\n", received);
      return 1;
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.3f %ld\n", ns / count, peak_rss_kib());
    return 0;
  }
  grpc::testing::SimpleRequest request;
  request.set_response_size(16);
  for (int i = 0; i < count; ++i) {
    auto stub = grpc::testing::TestService::NewStub(channel_to(port));
    grpc::ClientContext context;
    grpc::testing::SimpleResponse response;
    if (!stub->UnaryCall(&context, request, &response).ok()) {
      std::fprintf(stderr, "call %d failed\n", i);
      return 1;
    }
  }
  const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.3f %ld\n", us / count, peak_rss_kib());
  return 0;
}
