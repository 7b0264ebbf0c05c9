// Loading a tab's descriptors into the engine's cache: the keys, one entry per source,
// the oldest of 17 sources dropped, a failed load leaving the cache alone.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "core/protocols/grpc/descriptor_cache.h"
#include "core/runtime/runtime.h"
#include "tests/support/engine_fixture.h"

namespace corvanite {
namespace {

namespace asio = boost::asio;

// The endpoint built here is plaintext localhost:50051. It has no part in a .proto key, so the key
// tests vary the paths alone. The reflection tests start from the same call and then overwrite the
// source and the endpoint.
GrpcCallRequest proto_call(std::vector<std::string> files, std::vector<std::string> imports = {}) {
  GrpcCallRequest call;
  call.endpoint = {"localhost", 50051, "", false};
  call.tab.grpc.source = GrpcDescriptorSource::ProtoFiles;
  call.tab.grpc.proto_files = std::move(files);
  call.tab.grpc.import_paths = std::move(imports);
  return call;
}

TEST(GrpcDescriptorKeyTest, Keys) {
  GrpcCallRequest reflection = proto_call({});
  reflection.tab.grpc.source = GrpcDescriptorSource::Reflection;
  reflection.endpoint = {"::1", 443, "/api", true};
  // A .proto key is the file list, a bar, then the import list, with items joined by semicolons.
  // File order counts and spaces are kept. Separators inside a path are escaped: one path "a;b"
  // gives a%3Bb, while the two paths "a" and "b" give a;b. The percent sign is escaped too, so a
  // path that already contains "%3B" cannot collide with an escaped semicolon.
  const std::vector<std::pair<GrpcCallRequest, std::string>> cases = {
      {reflection, "reflection|https://[::1]:443/api"},
      {proto_call({"/p/a.proto", "/p/b.proto"}, {"/p", "/q"}), "proto|/p/a.proto;/p/b.proto|/p;/q"},
      {proto_call({"/p/b.proto", "/p/a.proto"}, {"/p", "/q"}), "proto|/p/b.proto;/p/a.proto|/p;/q"},
      {proto_call({" a.proto "}), "proto| a.proto |"},
      {proto_call({"a;b"}), "proto|a%3Bb|"},
      {proto_call({"a", "b"}), "proto|a;b|"},
      {proto_call({"a"}, {"x|y", "100%"}), "proto|a|x%7Cy;100%25"},
  };
  for (const auto& [call, key] : cases) EXPECT_EQ(descriptor_cache_key(call), key);
}

class GrpcDescriptorLoadTest : public testing::EngineFixture {
 protected:
  // Runs the load as a coroutine on the engine's runtime and blocks the test thread on its future.
  // The request is taken by value, so a caller that passes a copy can still compute the key of its
  // own request afterwards.
  Result<LoadedDescriptors> load(GrpcCallRequest call) {
    auto future = asio::co_spawn(engine.runtime->executor(), load_grpc_descriptors(engine, std::move(call)),
                                 asio::use_future);
    // A load that hangs becomes an ordinary error after a minute, so the test fails with a message
    // instead of blocking the run.
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      return make_error(CoreErrorKind::Internal, "the load did not end");
    }
    return future.get();
  }
  std::string write_proto(const std::string& name, const std::string& service) {
    const auto path = dir / name;
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // path is returned to a loader.
    std::ofstream(path) << "syntax = \"proto3\";\nservice " << service << " {}\n";
    return path.string();
  }
};

TEST_F(GrpcDescriptorLoadTest, LoadsCachesAndReplaces) {
  const std::string a = write_proto("a.proto", "A");
  // The blank second path is not counted as a file, so the origin below says 1. The missing import
  // folder costs a warning, not the load.
  GrpcCallRequest call = proto_call({a, "  "}, {(dir / "absent").string()});
  call.warnings = {"from the call"};
  auto first = load(call);
  ASSERT_TRUE(first.has_value()) << first.error().message;
  const std::string key = descriptor_cache_key(call);
  EXPECT_EQ(first->catalog.key, key);
  EXPECT_EQ(first->catalog.origin, "1 .proto file");
  // The comparison includes order: warnings already on the call come first, then those of the
  // load.
  EXPECT_EQ(first->catalog.warnings,
            (std::vector<std::string>{"from the call",
                                      "Import path '" + (dir / "absent").string() + "' is not a folder; it was skipped."}));
  EXPECT_EQ(find_cached_descriptors(engine, key), first->descriptors);

  auto second = load(call);
  ASSERT_TRUE(second.has_value());
  // The file has not changed, yet the two sets compare unequal: a repeated load builds a new set
  // instead of handing back the cached one.
  EXPECT_NE(second->descriptors, first->descriptors);
  EXPECT_EQ(find_cached_descriptors(engine, key), second->descriptors);
  // The second load replaced the entry under its key; a second entry would show up here.
  EXPECT_EQ(engine.grpc_descriptors->keys(), std::vector<std::string>{key});

  const std::string b = write_proto("b.proto", "B");
  auto two = load(proto_call({a, b}));
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(two->catalog.origin, "2 .proto files");
  ASSERT_EQ(two->catalog.services.size(), 2u);
  // The key list runs from newest to oldest, so the source just loaded is at the front.
  EXPECT_EQ(engine.grpc_descriptors->keys().front(), descriptor_cache_key(proto_call({a, b})));

  // A failed load of a cached source leaves its older set in place.
  std::filesystem::remove(a);
  auto failed = load(call);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind, CoreErrorKind::NotFound);
  EXPECT_EQ(find_cached_descriptors(engine, key), second->descriptors);
}

TEST_F(GrpcDescriptorLoadTest, SeventeenSourcesDropTheFirst) {
  std::vector<std::string> keys;
  for (int i = 0; i < 17; ++i) {
    GrpcCallRequest call = proto_call({write_proto("s" + std::to_string(i) + ".proto", "S" + std::to_string(i))});
    // The key has to be taken before the next line moves the request away.
    keys.push_back(descriptor_cache_key(call));
    ASSERT_TRUE(load(std::move(call)).has_value());
  }
  EXPECT_EQ(find_cached_descriptors(engine, keys.front()), nullptr);
  // With room for 16 entries, loading s16 pushes out s0 and nothing more, so s1 is still found.
  // Looking it up does not move it to the front either, as the last check shows.
  EXPECT_NE(find_cached_descriptors(engine, keys[1]), nullptr);
  EXPECT_EQ(engine.grpc_descriptors->keys().size(), 16u);
  EXPECT_EQ(engine.grpc_descriptors->keys().front(), keys.back());
}

TEST_F(GrpcDescriptorLoadTest, SplitAndJoinedPathsAreTwoSources) {
  std::filesystem::create_directories(dir / "x;y");
  std::ofstream(dir / "x;y" / "joined.proto") << "syntax = \"proto3\";\nservice Joined {}\n";
  const std::string joined = (dir / "x;y" / "joined.proto").string();
  auto one = load(proto_call({joined}));
  ASSERT_TRUE(one.has_value()) << one.error().message;
  EXPECT_EQ(one->catalog.services.at(0).name, "Joined");
  // Joined with a bare semicolon, the pair "x" and "y/joined.proto" would read exactly like the
  // single path "x;y/joined.proto". Escaping keeps the keys apart. The pair is not loaded; its key
  // is enough for the comparison.
  EXPECT_NE(one->catalog.key, descriptor_cache_key(proto_call({(dir / "x").string(), "y/joined.proto"})));
}

TEST_F(GrpcDescriptorLoadTest, ReflectionOnTheDemoAddressStartsTheDemoServer) {
  GrpcCallRequest call = proto_call({});
  call.tab.grpc.source = GrpcDescriptorSource::Reflection;
  call.endpoint = {"localhost", 45124, "", false};
  auto loaded = load(call);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
  const GrpcCatalog& catalog = loaded->catalog;
  // The key spells this plaintext endpoint with http, while the origin shown below spells it with
  // grpc.
  EXPECT_EQ(catalog.key, "reflection|http://localhost:45124");
  EXPECT_EQ(catalog.origin, "Server reflection (v1) at grpc://localhost:45124");
  EXPECT_EQ(catalog.reflection_version, "v1");
  ASSERT_EQ(catalog.services.size(), 2u);
  EXPECT_EQ(catalog.services[0].name, "corvanite.demo.v1.DemoService");
  EXPECT_EQ(catalog.services[1].name, "hello.HelloService");
  EXPECT_EQ(catalog.services[1].description, "Greets you, once with each kind of gRPC call.");
  EXPECT_EQ(catalog.services[1].methods.at(0).description, "Unary: one request, one reply.");
  EXPECT_EQ(catalog.files, (std::vector<std::string>{"corvanite/demo/v1/demo.proto", "google/protobuf/empty.proto",
                                                     "google/protobuf/timestamp.proto", "hello.proto"}));
  EXPECT_NE(find_cached_descriptors(engine, catalog.key), nullptr);

  // The IPv6 loopback does not name the demo server: nothing is started there.
  call.endpoint = {"::1", 45124, "", false};
  auto other = load(call);
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error().kind, CoreErrorKind::NetworkError);
  // The failed load added no entry; the one left is from the successful load above.
  EXPECT_EQ(engine.grpc_descriptors->keys().size(), 1u);
  // The host is matched as exact text together with the port. TLS and the path are ignored, but
  // upper case already makes it a different target.
  EXPECT_TRUE(is_grpc_demo_target({"localhost", 45124, "", true}));
  EXPECT_TRUE(is_grpc_demo_target({"127.0.0.1", 45124, "/x", false}));
  EXPECT_FALSE(is_grpc_demo_target({"LOCALHOST", 45124, "", false}));
  EXPECT_FALSE(is_grpc_demo_target({"::1", 45124, "", false}));
  EXPECT_FALSE(is_grpc_demo_target({"localhost", 45125, "", false}));
}

}  // namespace
}  // namespace corvanite
