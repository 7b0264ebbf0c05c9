// A gRPC++ client for the unary benchmark: `calls` UnaryCall requests on one channel,
// `in_flight` at a time (one thread each), printing microseconds per call.
//   grpc_bench_client <port> <calls> <in_flight>

#include <grpcpp/grpcpp.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "grpc/testing/test.grpc.pb.h"

// Worker threads share one stub and draw call numbers from one atomic counter, so a quick thread
// takes more calls than a slow one. A single failed call means exit code 1 and no figure on
// stdout.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: grpc_bench_client <port> <calls> <in_flight>\n");
    return 2;
  }
  const int calls = std::stoi(argv[2]);
  const int in_flight = std::stoi(argv[3]);
  auto channel = grpc::CreateChannel(std::string("127.0.0.1:") + argv[1], grpc::InsecureChannelCredentials());
  auto stub = grpc::testing::TestService::NewStub(channel);
  std::atomic<int> next{0};
  std::atomic<int> failures{0};
  // The channel connects lazily, so the time includes connecting as well as starting the threads.
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int w = 0; w < in_flight; ++w) {
    workers.emplace_back([&] {
      grpc::testing::SimpleRequest request;
      request.set_response_size(16);
      grpc::testing::SimpleResponse response;
      // fetch_add returns the old value: with 10 calls and 4 threads, 0 to 9 are sent and the
      // threads stop on 10 to 13.
      while (next.fetch_add(1) < calls) {
        // A ClientContext serves one call only, unlike the reused messages.
        grpc::ClientContext context;
        if (!stub->UnaryCall(&context, request, &response).ok()) failures.fetch_add(1);
      }
    });
  }
  for (auto& w : workers) w.join();
  const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  if (failures.load() > 0) {
    std::fprintf(stderr, "%d calls failed\n", failures.load());
    return 1;
  }
  // Wall time shared out, not latency: 1000 calls in 50 ms print 50.000 at any in_flight.
  std::printf("%.3f\n", us / calls);
  return 0;
}
