// Loading descriptors by gRPC Server Reflection against peers on loopback: a scripted
// reflection server (the demo's HTTP/2 server with answers chosen per request) for each
// edge of the conversation, @grpc/grpc-js with @grpc/reflection (v1), the gRPC++ test
// peer (v1alpha only), a grpc-js server without reflection, and a listener that never
// answers.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <fmt/core.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include "core/protocols/grpc/reflection/reflect_descriptors.h"
#include "core/protocols/grpc/reflection/reflection_messages.h"
#include "core/protocols/grpc/wire/connection.h"
#include "core/runtime/runtime.h"
#include "core/demo_servers/grpc/demo_grpc_router.h"
#include "core/demo_servers/grpc/demo_handlers.h"
#include "core/demo_servers/grpc/demo_reflection.h"
#include "core/demo_servers/grpc/h2_server.h"
#include "tests/core/http/peer_process.h"
#include "tests/core/http/run_sync.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace pb = google::protobuf;
using tcp = asio::ip::tcp;

//! What the scripted peer answers to one request: a response, or a status that ends the
//! call.
using ScriptedReply = std::variant<ReflectionResponse, DemoStatus>;

// What a peer does: `open` is asked once per call, before any request is read, and `answer` once
// per request. The default `open` serves every call.
struct ReflectionScript {
  //! A status that refuses a call at once, by its path; none serves the call.
  std::function<std::optional<DemoStatus>(const std::string& path)> open = [](const std::string&) {
    return std::optional<DemoStatus>{};
  };
  // May stay empty only when `open` refuses every call, since serve then returns before using it;
  // calling an empty std::function throws.
  std::function<ScriptedReply(const ReflectionRequest&)> answer;
};

//! A reflection server on loopback whose answers a script chooses; it records each call's
//! path and headers and each request. Its connections share its state, so that one still
//! open when the peer goes keeps what it uses.
class ScriptedReflectionPeer {
 public:
  // Binds port 0, so the system picks a free port that port() then reports. The accept loop gets
  // its own shared_ptr to the state and does not depend on this object.
  ScriptedReflectionPeer(Runtime& runtime, ReflectionScript script, const char* address = "127.0.0.1")
      : state_(std::make_shared<State>(runtime, std::move(script), address)) {
    asio::co_spawn(state_->acceptor.get_executor(), accept_loop(state_), asio::detached);
  }
  // The acceptor is closed on its own executor, because the accept loop uses it there and an
  // acceptor must not be used from two threads at once. The wait is bounded at ten seconds, so a
  // stuck loop cannot hang the tests.
  ~ScriptedReflectionPeer() {
    asio::post(state_->acceptor.get_executor(), [state = state_] { state->acceptor.close(); });
    // If the loop has already ended before this lock is taken, the predicate sees `stopped` and
    // the wait returns at once.
    std::unique_lock lock(state_->mutex);
    // The accept loop ends once the acceptor has closed.
    state_->done.wait_for(lock, std::chrono::seconds(10), [this] { return state_->stopped; });
  }

  std::uint16_t port() const { return state_->acceptor.local_endpoint().port(); }
  // Returns a copy made under the lock, since calls on the runtime's threads may still be adding
  // entries. The two readers below do the same.
  std::vector<std::string> paths() {
    std::lock_guard lock(state_->mutex);
    return state_->paths;
  }
  std::vector<std::vector<HeaderPair>> call_headers() {
    std::lock_guard lock(state_->mutex);
    return state_->headers;
  }
  std::vector<ReflectionRequest> requests() {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
  }

 private:
  // Everything the connections touch lives here, held by shared_ptr from the accept loop, the
  // handlers and the answerers. `mutex` guards `stopped` and the three recorded lists; `script` is
  // set once and then only called.
  struct State {
    State(Runtime& runtime, ReflectionScript s, const char* address)
        : acceptor(asio::make_strand(runtime.io()), tcp::endpoint(asio::ip::make_address(address), 0)),
          script(std::move(s)) {}
    tcp::acceptor acceptor;
    ReflectionScript script;
    // Holds the connection coroutines; accept_loop spawns into it and hands it to
    // serve_h2_connection as well.
    std::shared_ptr<TaskGroup> tasks = TaskGroup::create();
    std::mutex mutex;
    std::condition_variable done;
    bool stopped = false;
    std::vector<std::string> paths;
    std::vector<std::vector<HeaderPair>> headers;
    std::vector<ReflectionRequest> requests;
  };

  // Static, with the state passed by value, so that the coroutine frame owns a reference and never
  // needs the peer's `this`.
  static asio::awaitable<void> accept_loop(std::shared_ptr<State> state) {
    for (;;) {
      // as_tuple turns a failure into a value instead of an exception. Closing the acceptor
      // completes the pending accept with an error, which is how the loop ends.
      auto [ec, socket] = co_await state->acceptor.async_accept(asio::make_strand(state->acceptor.get_executor()),
                                                                asio::as_tuple(asio::use_awaitable));
      if (ec) break;
      // Taken before the socket is moved away in the spawn below.
      const auto executor = socket.get_executor();
      H2RequestHandler handler = [state](std::shared_ptr<DemoGrpcExchange> exchange) {
        return serve(state, std::move(exchange));
      };
      state->tasks->spawn(executor, serve_h2_connection(std::move(socket), std::move(handler), *state->tasks));
    }
    // The flag is set under the mutex so that the destructor cannot miss the change between its
    // check and its wait.
    std::lock_guard lock(state->mutex);
    state->stopped = true;
    state->done.notify_all();
  }

  // Handles one call: records it, lets the script refuse it, and otherwise runs the reflection
  // conversation with the script's answers.
  static asio::awaitable<void> serve(std::shared_ptr<State> state, std::shared_ptr<DemoGrpcExchange> exchange) {
    {
      // The block ends the lock before the co_await below. A mutex must be unlocked by the thread
      // that locked it, and a coroutine may resume on another.
      std::lock_guard lock(state->mutex);
      state->paths.push_back(exchange->path());
      state->headers.push_back(exchange->headers());
    }
    // The path is recorded before the refusal, so paths() lists refused calls too, while
    // requests() stays empty for them.
    if (auto refusal = state->script.open(exchange->path())) {
      answer_trailers_only(*exchange, *refusal);
      co_return;
    }
    // Turns the script's variant into the expected that serve_reflection_call takes: a response is
    // sent on, a status becomes the error that ends the call.
    ReflectionAnswerer answer = [state](const ReflectionRequest& request) -> std::expected<ReflectionResponse, DemoStatus> {
      {
        // Recorded before the script runs and with the lock released again, so a slow script does
        // not block the readers.
        std::lock_guard lock(state->mutex);
        state->requests.push_back(request);
      }
      ScriptedReply reply = state->script.answer(request);
      if (auto* status = std::get_if<DemoStatus>(&reply)) return std::unexpected(*status);
      return std::get<ReflectionResponse>(std::move(reply));
    };
    co_await serve_reflection_call(std::move(exchange), std::move(answer));
  }

  std::shared_ptr<State> state_;
};

// Answers a listing with these service names; the names need not exist in any file.
ReflectionResponse listing(std::vector<std::string> services) {
  ReflectionResponse response;
  response.kind = ReflectionAnswerKind::ListServices;
  response.services = std::move(services);
  return response;
}

// An error inside the conversation, which leaves the call open for further requests. A DemoStatus
// ends the whole call instead.
ReflectionResponse error_answer(std::int32_t code, std::string message) {
  ReflectionResponse response;
  response.kind = ReflectionAnswerKind::Error;
  response.error_code = code;
  response.error_message = std::move(message);
  return response;
}

//! A file descriptor: `name`, package "p", the imports, and a service when `service` is set.
std::string file_bytes(const std::string& name, std::vector<std::string> imports = {}, std::string service = {},
                       std::string package = "p") {
  // Builds the descriptor directly, with no parser, so tests can produce files that protoc would
  // refuse, such as circular imports or a package name of several MiB.
  pb::FileDescriptorProto file;
  file.set_name(name);
  file.set_package(package);
  file.set_syntax("proto3");
  for (std::string& import : imports) file.add_dependency(std::move(import));
  // The service has no methods; the loader only has to find it by name.
  if (!service.empty()) file.add_service()->set_name(service);
  return file.SerializeAsString();
}

// An empty list still gives an answer of the file kind, which the listing and import tests use as
// an answer with nothing in it.
ReflectionResponse files_answer(std::vector<std::string> files) {
  ReflectionResponse response;
  response.kind = ReflectionAnswerKind::FileDescriptors;
  response.file_descriptors = std::move(files);
  return response;
}

bool is_listing(const ReflectionRequest& request) { return request.kind == ReflectionRequestKind::ListServices; }

// Gives each test a runtime that outlives the peers declared in its body, since fixture members
// are destroyed after the body's locals.
class GrpcReflectionTest : public ::testing::Test {
 protected:
  // Runs reflection over a plaintext connection and blocks until it is done. It goes straight to
  // reflect_descriptors; tests of the timeout and of connection warnings call
  // load_descriptors_by_reflection instead.
  Result<ReflectedDescriptors> reflect(std::uint16_t port, std::string host = "127.0.0.1", std::string path = "",
                                       GrpcMetadata metadata = {}) {
    GrpcEndpoint endpoint{std::move(host), port, std::move(path), false};
    return testing::run_sync(runtime, reflect_on_fresh_connection(endpoint, std::move(metadata)));
  }

  asio::awaitable<Result<ReflectedDescriptors>> reflect_on_fresh_connection(GrpcEndpoint endpoint, GrpcMetadata metadata) {
    NetworkSettings network;
    std::string passphrase;
    auto connected = co_await grpc_h2_connect(runtime, endpoint, std::move(network), std::move(passphrase));
    if (!connected) co_return std::unexpected(connected.error());
    // A local of this coroutine, so the connection stays open while reflect_descriptors uses its
    // sender; the frame lives until the awaited call returns.
    GrpcConnection connection = std::move(*connected);
    co_return co_await reflect_descriptors(connection.sender, endpoint, std::move(metadata));
  }

  Runtime runtime{2, 1};
};

// Keeps the order of `files`, in which the tests expect imports to stand before the files that
// need them.
std::vector<std::string> file_names(const ReflectedDescriptors& reflected) {
  std::vector<std::string> names;
  for (const pb::FileDescriptor* file : reflected.descriptors->files) names.push_back(file->name());
  return names;
}

// v1 is tried first, then v1alpha, and only the second refusal is quoted: "v1 refused" must not
// show up. An empty message leaves out the comma as well.
TEST_F(GrpcReflectionTest, BothVersionsRefusedGivesNotFoundWithTheLastRefusal) {
  const std::string prefix = "The server does not support gRPC Server Reflection (v1 or v1alpha: UNIMPLEMENTED";
  for (const auto& [message, detail] : std::vector<std::pair<std::string, std::string>>{{"no such method", ", no such method"}, {"", ""}}) {
    ScriptedReflectionPeer peer(runtime, {.open = [message](const std::string& path) {
                                            return std::optional<DemoStatus>(DemoStatus{
                                                12, path.find("v1alpha") != std::string::npos ? message : "v1 refused", {}});
                                          },
                                          .answer = {}});
    auto result = reflect(peer.port());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, CoreErrorKind::NotFound);
    EXPECT_EQ(result.error().message, prefix + detail + "). Import its .proto files instead.");
    EXPECT_EQ(peer.paths(), (std::vector<std::string>{std::string(kReflectionV1.method_path),
                                                      std::string(kReflectionV1alpha.method_path)}));
  }
}

// Only a refusal as unimplemented leads on to v1alpha. UNAVAILABLE says nothing about the version,
// so the run ends after one call.
TEST_F(GrpcReflectionTest, V1UnavailableEndsTheRunWithoutV1alpha) {
  ScriptedReflectionPeer peer(runtime, {.open = [](const std::string&) {
                                          return std::optional<DemoStatus>(DemoStatus{14, "going away", {}});
                                        },
                                        .answer = {}});
  auto result = reflect(peer.port());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, CoreErrorKind::NetworkError);
  EXPECT_EQ(result.error().message, "Server reflection failed: UNAVAILABLE going away");
  EXPECT_EQ(peer.paths(), std::vector<std::string>{std::string(kReflectionV1.method_path)});
}

TEST_F(GrpcReflectionTest, V1alphaAfterARefusalWithPathPrefixHostAndMetadata) {
  ReflectionScript script;
  script.open = [](const std::string& path) {
    // ".v1." with both dots matches the v1 service but not ".v1alpha.", so only the first call is
    // refused.
    return path.find(".v1.") != std::string::npos ? std::optional<DemoStatus>(DemoStatus{12, "", {}}) : std::nullopt;
  };
  script.answer = [](const ReflectionRequest& request) -> ScriptedReply {
    if (is_listing(request)) return listing({"p.Greeter"});
    return files_answer({file_bytes("greeter.proto", {}, "Greeter")});
  };
  // The IPv6 round checks that the address gets brackets in the requests' host field but not when
  // connecting.
  for (const char* host : {"127.0.0.1", "::1"}) {
    ScriptedReflectionPeer peer(runtime, script, host);
    GrpcMetadata metadata;
    metadata.append("x-token", "secret-1");
    auto result = reflect(peer.port(), host, "/api", metadata);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(result->version, "v1alpha");
    EXPECT_EQ(file_names(*result), std::vector<std::string>{"greeter.proto"});
    EXPECT_TRUE(result->warnings.empty());
    EXPECT_EQ(peer.paths(), (std::vector<std::string>{"/api" + std::string(kReflectionV1.method_path),
                                                      "/api" + std::string(kReflectionV1alpha.method_path)}));
    // The metadata goes out with both calls, the refused v1 call included.
    for (const auto& headers : peer.call_headers()) {
      EXPECT_NE(std::find(headers.begin(), headers.end(), HeaderPair{"x-token", "secret-1"}), headers.end());
    }
    const std::string expected_host = std::string(host) == "::1" ? "[::1]" : host;
    const auto requests = peer.requests();
    // The refused call never reaches the answerer, so both requests belong to v1alpha: the
    // listing, then one symbol lookup for the service.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(is_listing(requests[0]));
    EXPECT_EQ(requests[0].name, "");
    EXPECT_EQ(requests[1].kind, ReflectionRequestKind::FileContainingSymbol);
    EXPECT_EQ(requests[1].name, "p.Greeter");
    for (const auto& request : requests) EXPECT_EQ(request.host, expected_host);
  }
}

// Reflection's own services are dropped from the listing. Nothing is left to look up, so the
// listing is the only request, and the empty result is a success without a warning.
TEST_F(GrpcReflectionTest, OnlyReflectionServicesGiveAnEmptyPoolAndNoFurtherRequest) {
  ScriptedReflectionPeer peer(runtime, {.open = [](const std::string&) { return std::optional<DemoStatus>{}; },
                                        .answer = [](const ReflectionRequest&) -> ScriptedReply {
                                          return listing({"grpc.reflection.v1.ServerReflection",
                                                          "grpc.reflection.v1alpha.ServerReflection"});
                                        }});
  auto result = reflect(peer.port());
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(result->version, "v1");
  EXPECT_TRUE(result->descriptors->files.empty());
  EXPECT_TRUE(result->warnings.empty());
  EXPECT_EQ(peer.requests().size(), 1u);
}

// A service that cannot be loaded costs a warning, in listing order, and not the run. Even with
// none loaded the result is a success with an empty pool and one closing warning.
TEST_F(GrpcReflectionTest, ServiceErrorsBecomeWarningsWithTheirCodeNames) {
  ScriptedReflectionPeer peer(runtime, {.open = [](const std::string&) { return std::optional<DemoStatus>{}; },
                                        .answer = [](const ReflectionRequest& request) -> ScriptedReply {
                                          // "grpc.x" shares a prefix with the reflection services
                                          // but is not one, so it is still looked up.
                                          if (is_listing(request)) return listing({"a.One", "b.Two", "c.Three", "grpc.x"});
                                          if (request.name == "a.One") return error_answer(5, "no a");
                                          if (request.name == "b.Two") return error_answer(42, "odd");
                                          if (request.name == "c.Three") return error_answer(-1, "");
                                          // Answers the lookup of "grpc.x" with a listing, the
                                          // wrong kind of answer for a symbol.
                                          return listing({});
                                        }});
  auto result = reflect(peer.port());
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_TRUE(result->descriptors->files.empty());
  EXPECT_EQ(result->warnings,
            (std::vector<std::string>{
                "Could not load service 'a.One' by reflection: NOT_FOUND no a",
                "Could not load service 'b.Two' by reflection: UNKNOWN_CODE odd",
                "Could not load service 'c.Three' by reflection: UNKNOWN_CODE ",
                "Could not load service 'grpc.x' by reflection: unexpected reflection answer (expected file descriptors)",
                "No service descriptors could be loaded."}));
}

// Without a listing there is nothing to go on with, so here the error ends the run, unlike an
// error for a single service. A wrong kind of answer counts as a failure too.
TEST_F(GrpcReflectionTest, ListingFailures) {
  struct Case {
    ReflectionResponse first;
    std::string message;
  };
  const std::vector<Case> cases{
      {error_answer(7, "not you"), "Listing services by reflection failed: PERMISSION_DENIED not you"},
      {files_answer({}), "Unexpected answer to the reflection service listing"},
  };
  for (const Case& c : cases) {
    ScriptedReflectionPeer peer(runtime, {.open = [](const std::string&) { return std::optional<DemoStatus>{}; },
                                          .answer = [&c](const ReflectionRequest&) -> ScriptedReply { return c.first; }});
    auto result = reflect(peer.port());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, CoreErrorKind::NetworkError);
    EXPECT_EQ(result.error().message, c.message);
  }
}

//! A service file importing the well-known timestamp.proto and "shared.proto".
ReflectionScript imports_script(std::function<ScriptedReply(const std::string& name)> by_filename) {
  // The listing and the service's own file are fixed, and `by_filename` decides each import
  // request. The timestamp import stands first in clock.proto, which matters for the failures that
  // hit it.
  ReflectionScript script;
  script.answer = [by_filename](const ReflectionRequest& request) -> ScriptedReply {
    if (is_listing(request)) return listing({"p.Clock"});
    if (request.kind == ReflectionRequestKind::FileContainingSymbol) {
      return files_answer({file_bytes("clock.proto", {"google/protobuf/timestamp.proto", "shared.proto"}, "Clock")});
    }
    return by_filename(request.name);
  };
  return script;
}

// The peer refuses timestamp.proto with NOT_FOUND, and the run still succeeds because the built-in
// copy takes its place. shared.proto has no such copy and must come from the server.
TEST_F(GrpcReflectionTest, WellKnownImportsComeFromTheBuiltInSet) {
  ScriptedReflectionPeer peer(runtime, imports_script([](const std::string& name) -> ScriptedReply {
                                if (name == "shared.proto") return files_answer({file_bytes("shared.proto")});
                                return error_answer(5, "not here");
                              }));
  auto result = reflect(peer.port());
  ASSERT_TRUE(result.has_value()) << result.error().message;
  // Both imports come before clock.proto, since a pool can only build a file whose imports it
  // already has.
  EXPECT_EQ(file_names(*result),
            (std::vector<std::string>{"google/protobuf/timestamp.proto", "shared.proto", "clock.proto"}));
  EXPECT_NE(result->descriptors->pool->FindMessageTypeByName("google.protobuf.Timestamp"), nullptr);
  EXPECT_NE(result->descriptors->pool->FindServiceByName("p.Clock"), nullptr);
}

TEST_F(GrpcReflectionTest, ImportFailures) {
  struct Case {
    std::function<ScriptedReply(const std::string&)> by_filename;
    std::string message;
  };
  // First, an answer with some other file does not count as the import. Then an error for
  // shared.proto is fatal, while the same error for timestamp.proto is covered by the built-in
  // copy. An empty answer is a failure of its own. Last, a status ends the call, so not even the
  // well-known file can fall back.
  const std::vector<Case> cases{
      {[](const std::string&) -> ScriptedReply { return files_answer({file_bytes("other.proto")}); },
       "The server did not send imported file 'google/protobuf/timestamp.proto'"},
      {[](const std::string& name) -> ScriptedReply {
         if (name == "shared.proto") return error_answer(5, "gone");
         return error_answer(5, "");
       },
       "Could not fetch imported file 'shared.proto' by reflection: NOT_FOUND gone"},
      {[](const std::string& name) -> ScriptedReply {
         if (name == "shared.proto") return files_answer({});
         return error_answer(5, "");
       },
       "Could not fetch imported file 'shared.proto' by reflection: empty answer"},
      {[](const std::string&) -> ScriptedReply { return DemoStatus{8, "slow down", {}}; },
       "Server reflection failed: RESOURCE_EXHAUSTED slow down"},
  };
  for (const Case& c : cases) {
    ScriptedReflectionPeer peer(runtime, imports_script(c.by_filename));
    auto result = reflect(peer.port());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, CoreErrorKind::NetworkError);
    EXPECT_EQ(result.error().message, c.message);
  }
}

// a and b import each other. c is in no cycle but waits for a, so it can never be placed and is
// named too; free.proto has no imports and is not. The names come out in order although the server
// sent c first.
TEST_F(GrpcReflectionTest, CircularImportsNameEveryFileStillHeld) {
  ReflectionScript script;
  script.answer = [](const ReflectionRequest& request) -> ScriptedReply {
    if (is_listing(request)) return listing({"p.S"});
    return files_answer({file_bytes("c.proto", {"a.proto"}, "S"), file_bytes("a.proto", {"b.proto"}),
                         file_bytes("b.proto", {"a.proto"}), file_bytes("free.proto")});
  };
  ScriptedReflectionPeer peer(runtime, script);
  auto result = reflect(peer.port());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, CoreErrorKind::InvalidConfig);
  EXPECT_EQ(result.error().message, "Circular imports between a.proto, b.proto, c.proto");
}

// The second same.proto declares service B and is ignored. Had it replaced the first, p.A would be
// declared only by bad.proto and there would be no clash, so the error shows which record was
// kept.
TEST_F(GrpcReflectionTest, FirstRecordOfANameStaysAndInvalidFilesAreReported) {
  ReflectionScript script;
  script.answer = [](const ReflectionRequest& request) -> ScriptedReply {
    if (is_listing(request)) return listing({"p.A", "p.B"});
    if (request.name == "p.A") return files_answer({file_bytes("same.proto", {}, "A")});
    return files_answer({file_bytes("same.proto", {}, "B"), file_bytes("bad.proto", {"same.proto"}, "A")});
  };
  ScriptedReflectionPeer peer(runtime, script);
  auto result = reflect(peer.port());
  ASSERT_FALSE(result.has_value());
  // bad.proto declares p.A again: the pool refuses it, and same.proto kept its first record.
  EXPECT_EQ(result.error().kind, CoreErrorKind::InvalidConfig);
  EXPECT_TRUE(result.error().message.starts_with("The server's descriptors are not valid: bad.proto")) << result.error().message;
}

// The package name alone fills the message limit, so the descriptor around it goes over. Either
// status is accepted; what matters is that the run ends as a network error.
TEST_F(GrpcReflectionTest, AnAnswerOver4MiBEndsTheRun) {
  ReflectionScript script;
  script.answer = [](const ReflectionRequest& request) -> ScriptedReply {
    if (is_listing(request)) return listing({"p.Big"});
    return files_answer({file_bytes("big.proto", {}, "Big", std::string(kReflectionMaxMessageBytes, 'a'))});
  };
  ScriptedReflectionPeer peer(runtime, script);
  auto result = reflect(peer.port());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, CoreErrorKind::NetworkError);
  EXPECT_TRUE(result.error().message.starts_with("Server reflection failed: RESOURCE_EXHAUSTED ") ||
              result.error().message.starts_with("Server reflection failed: OUT_OF_RANGE "))
      << result.error().message;
}

// Each peer would go on forever, so only the loader's own limits end the run. The test covers the
// file count and the total size separately.
TEST_F(GrpcReflectionTest, EndlessImportsStopAtTheCaps) {
  struct Case {
    std::function<std::string(const std::string& name)> file;
    std::string message;
  };
  const std::vector<Case> cases{
      // Every file names 50 new imports.
      {[](const std::string& name) {
         // The names grow by a suffix, so each is new. After root.proto and n come 50 files, then
         // 2500, and the next round would be 125000, so the count passes 10000 there.
         std::vector<std::string> imports;
         for (int i = 0; i < 50; ++i) imports.push_back(fmt::format("{}.{}", name, i));
         return file_bytes(name, imports);
       },
       "Server reflection stopped: the server sent more than 10000 files"},
      // Every file is 3 MiB and names one new import.
      {[](const std::string& name) { return file_bytes(name, {name + "+"}, {}, std::string(3u << 20, 'b')); },
       "Server reflection stopped: the server sent more than 64 MiB of file descriptors"},
  };
  for (const Case& c : cases) {
    ReflectionScript script;
    script.answer = [&c](const ReflectionRequest& request) -> ScriptedReply {
      if (is_listing(request)) return listing({"p.Endless"});
      if (request.kind == ReflectionRequestKind::FileContainingSymbol) {
        // The root imports "n", the name from which each case's `file` derives all the others.
        return files_answer({file_bytes("root.proto", {"n"}, "Endless")});
      }
      return files_answer({c.file(request.name)});
    };
    ScriptedReflectionPeer peer(runtime, script);
    auto result = reflect(peer.port());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, CoreErrorKind::NetworkError);
    EXPECT_EQ(result.error().message, c.message);
  }
}

// Covers the time limit around the whole load: the TCP connection succeeds, but no HTTP/2 answer
// follows.
TEST_F(GrpcReflectionTest, SilentListenerTimesOutWithTheAddress) {
  // The kernel completes the handshakes of the backlog; nothing ever answers.
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  acceptor.listen(8);
  const std::uint16_t port = acceptor.local_endpoint().port();
  GrpcCallRequest call;
  call.endpoint = {"127.0.0.1", port, "", false};
  // Long enough for the connection itself on loopback, and the value must return unchanged in the
  // message.
  call.tab.network.timeout_ms = 3000;
  auto result = testing::run_sync(runtime, load_descriptors_by_reflection(runtime, call));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, CoreErrorKind::NetworkError);
  // The error names the limit and the target, with the scheme of a plaintext endpoint.
  EXPECT_EQ(result.error().message, fmt::format("Server reflection timed out after 3000 ms (grpc://127.0.0.1:{})", port));
}

TEST_F(GrpcReflectionTest, GrpcppPeerAnswersV1alphaOnly) {
  // The port is chosen here and passed to the server as its argument, so the server needs a moment
  // to bind it; calling before wait_for_tcp succeeds could be refused.
  const std::uint16_t port = testing::free_tcp_port();
  testing::PeerProcess server({CORVANITE_GRPC_TEST_SERVER, std::to_string(port)}, "");
  ASSERT_TRUE(testing::PeerProcess::wait_for_tcp(port));
  GrpcCallRequest call;
  call.endpoint = {"127.0.0.1", port, "", false};
  auto result = testing::run_sync(runtime, load_descriptors_by_reflection(runtime, call));
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(result->version, "v1alpha");
  EXPECT_TRUE(result->warnings.empty());
  // The catalog is built from the reflected descriptors as a caller would do it, with the version
  // that answered.
  const GrpcCatalog catalog = build_grpc_catalog(*result->descriptors, "", result->version, {});
  // The served service's file declares the other test services too.
  const auto& services = catalog.services;
  EXPECT_NE(std::find_if(services.begin(), services.end(),
                         [](const GrpcServiceInfo& service) { return service.name == "grpc.testing.TestService"; }),
            services.end());
  // Files are listed when they were only imported too, not just the one declaring the service.
  for (const char* file : {"grpc/testing/test.proto", "grpc/testing/messages.proto", "grpc/testing/empty.proto"}) {
    EXPECT_NE(std::find(catalog.files.begin(), catalog.files.end(), file), catalog.files.end()) << file;
  }
}

// The certificate is self-signed, so it can only be accepted through allow_insecure_tls, and that
// choice must be reported to the user.
TEST_F(GrpcReflectionTest, TlsConnectionWarningsComeFirst) {
  if (testing::find_program("openssl").empty()) GTEST_SKIP() << "openssl is not installed";
  testing::TempDir dir;
  ASSERT_TRUE(testing::run_shell("cd '" + dir.path().string() +
                                 "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes "
                                 "-keyout key.pem -out cert.pem -days 2 -subj /CN=localhost >/dev/null 2>&1"));
  const std::uint16_t port = testing::free_tcp_port();
  // With a certificate and key as further arguments the peer serves TLS; with the port alone it is
  // plaintext, as in the test above.
  testing::PeerProcess server({CORVANITE_GRPC_TEST_SERVER, std::to_string(port), (dir.path() / "cert.pem").string(),
                               (dir.path() / "key.pem").string()},
                              "");
  ASSERT_TRUE(testing::PeerProcess::wait_for_tcp(port));
  GrpcCallRequest call;
  call.endpoint = {"localhost", port, "", true};
  call.tab.network.allow_insecure_tls = true;
  auto result = testing::run_sync(runtime, load_descriptors_by_reflection(runtime, call));
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(result->version, "v1alpha");
  // Reflection itself adds no warning here, so the only entry is the one from the connection.
  ASSERT_EQ(result->warnings.size(), 1u);
  EXPECT_TRUE(result->warnings[0].starts_with("TLS certificate not verified (insecure mode): ")) << result->warnings[0];
}

//! A catalog's services, methods, files and message count, one line each.
std::string catalog_text(const GrpcCatalog& catalog) {
  // Flattens the parts to compare into text, so one EXPECT_EQ covers them all and a failure shows
  // the differing lines. The order of services, methods and files counts as well.
  std::string out;
  for (const GrpcServiceInfo& service : catalog.services) {
    out += fmt::format("service {} {} {}\n", service.name, service.package, service.file);
    for (const GrpcMethodInfo& method : service.methods) {
      out += fmt::format("  {} {} {} {} {}\n", method.name, method.path, static_cast<int>(method.kind), method.input_type,
                         method.output_type);
    }
  }
  for (const std::string& file : catalog.files) out += "file " + file + "\n";
  return out + fmt::format("messages {}\n", catalog.message_types);
}

fs::path peer_proto_path() { return fs::path(CORVANITE_SOURCE_DIR) / "tests/core/protocols/grpc/fixtures/peer.proto"; }

//! A grpc-js server of peer.proto; `reflection` false leaves reflection out.
class NodeReflectionPeer {
 public:
  // Starts the server and waits up to ten seconds for it to write its port to a file in `dir`. The
  // optional flag has to stand before the three positional arguments: port file, proto directory
  // and proto name.
  NodeReflectionPeer(const fs::path& dir, bool reflection) {
    const fs::path script = fs::path(CORVANITE_SOURCE_DIR) / "tests/oracles/grpc_reflection_server.mjs";
    std::vector<std::string> argv{"/usr/bin/node", script.string()};
    if (!reflection) argv.emplace_back("--no-reflection");
    for (const std::string& arg :
         {(dir / "port").string(), peer_proto_path().parent_path().string(), std::string("peer.proto")}) {
      argv.push_back(arg);
    }
    process_ = std::make_unique<testing::PeerProcess>(argv, (dir / "node.log").string());
    // The tests check this for 0 before connecting, so a server that did not start shows up as
    // such and not as a failed reflection.
    port_ = testing::wait_for_port_file(dir / "port", std::chrono::seconds(10));
  }
  std::uint16_t port() const { return port_; }
  // Checks the node program and the installed reflection package; the tests skip when either is
  // missing.
  static bool present() {
    return fs::exists("/usr/bin/node") &&
           fs::exists(fs::path(CORVANITE_SOURCE_DIR) / "tests/oracles/node_modules/@grpc/reflection");
  }

 private:
  std::unique_ptr<testing::PeerProcess> process_;
  std::uint16_t port_ = 0;
};

// The same peer.proto is loaded twice, once through reflection from a grpc-js server and once by
// the compiler, and both must give the same catalog.
TEST_F(GrpcReflectionTest, GrpcJsCatalogEqualsTheCompiledOne) {
  if (!NodeReflectionPeer::present()) GTEST_SKIP() << "node or tests/oracles/node_modules is missing";
  testing::TempDir dir;
  // Declared after the directory, so it is destroyed first and the process is gone before the
  // directory with its log and port file.
  NodeReflectionPeer peer(dir.path(), true);
  ASSERT_NE(peer.port(), 0);
  GrpcCallRequest call;
  call.endpoint = {"127.0.0.1", peer.port(), "", false};
  auto result = testing::run_sync(runtime, load_descriptors_by_reflection(runtime, call));
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(result->version, "v1");
  EXPECT_TRUE(result->warnings.empty());
  const GrpcCatalog reflected = build_grpc_catalog(*result->descriptors, "", std::nullopt, {});
  auto peer_protos = compile_proto_files({peer_proto_path().string()}, {});
  ASSERT_TRUE(peer_protos.has_value()) << peer_protos.error().message;
  const GrpcCatalog compiled = build_grpc_catalog(*peer_protos->descriptors, "", std::nullopt, {});
  // Two empty catalogs would be equal, so the compiled one must first be shown to hold services.
  ASSERT_FALSE(compiled.services.empty());
  EXPECT_EQ(catalog_text(reflected), catalog_text(compiled));
}

// A real server's refusal of both versions has to be recognised, not just the scripted one. Only
// the start and end of the message are checked, as the detail between them is the server's own
// wording.
TEST_F(GrpcReflectionTest, PeerWithoutReflectionGivesNotFound) {
  if (!NodeReflectionPeer::present()) GTEST_SKIP() << "node or tests/oracles/node_modules is missing";
  testing::TempDir dir;
  NodeReflectionPeer peer(dir.path(), false);
  ASSERT_NE(peer.port(), 0);
  GrpcCallRequest call;
  call.endpoint = {"127.0.0.1", peer.port(), "", false};
  auto result = testing::run_sync(runtime, load_descriptors_by_reflection(runtime, call));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, CoreErrorKind::NotFound);
  EXPECT_TRUE(result.error().message.starts_with(
      "The server does not support gRPC Server Reflection (v1 or v1alpha: UNIMPLEMENTED"))
      << result.error().message;
  EXPECT_TRUE(result.error().message.ends_with("). Import its .proto files instead.")) << result.error().message;
}

}  // namespace
}  // namespace corvanite
