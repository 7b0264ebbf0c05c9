// The grpcurl importer: its own flag grammar, address and method, message, descriptor
// files, TLS flags and the warnings for what has no equivalent.

#include <gtest/gtest.h>

#include "core/importers/grpcurl/grpcurl_import.h"
#include "tests/core/importers/paste_test_helpers.h"

namespace corvanite::importers {
namespace {

using test::Pairs;
using test::paste_error;
using test::paste_ok;
using test::rows_of;

TEST(GrpcurlImportTest, FlagGrammar) {
  EXPECT_EQ(grpcurl_flag_table().size(), 36u);
  const std::vector<std::string> words = {"-plaintext", "--d={}", "-H", "-x", "-vv", "-bogus=1", "h:1", "--", "-v"};
  const auto read = read_grpcurl_flags(words);
  ASSERT_EQ(read.flags.size(), 5u);
  EXPECT_EQ(read.flags[0].name, "plaintext");
  EXPECT_EQ(read.flags[1].value, "{}");
  EXPECT_EQ(read.flags[2].value, "-x");
  EXPECT_EQ(read.flags[3].name, "vv");
  EXPECT_EQ(read.flags[4].name, "");
  EXPECT_EQ(read.flags[4].value, "-bogus=1");
  EXPECT_EQ(read.positional, (std::vector<std::string>{"h:1", "-v"}));
  for (const char* value : {"", "true", "yes", "1"}) EXPECT_TRUE(grpcurl_flag_is_true(std::string(value))) << value;
  for (const char* value : {"0", "no", "No", "FALSE"}) EXPECT_FALSE(grpcurl_flag_is_true(std::string(value))) << value;
  EXPECT_TRUE(grpcurl_flag_is_true(std::nullopt));
}

TEST(GrpcurlImportTest, AddressMethodAndMessage) {
  const auto hello = paste_ok("grpcurl -plaintext -d '{\"name\":\"x\"}' localhost:50051 helloworld.Greeter/SayHello");
  EXPECT_EQ(hello.source, PasteSource::Grpcurl);
  EXPECT_EQ(hello.request.protocol, RequestProtocol::Grpc);
  EXPECT_EQ(hello.request.url, "grpc://localhost:50051");
  EXPECT_EQ(hello.request.grpc.service, "helloworld.Greeter");
  EXPECT_EQ(hello.request.grpc.method, "SayHello");
  EXPECT_EQ(hello.request.grpc.message, "{\n  \"name\": \"x\"\n}");
  EXPECT_EQ(hello.request.name, "Greeter/SayHello");
  EXPECT_TRUE(hello.request.network_inherit);

  const std::tuple<std::string_view, std::string_view, std::string_view, std::string_view> cases[] = {
      {"grpcurl localhost:50051 a.B/C", "grpcs://localhost:50051", "a.B", "C"},
      {"grpcurl -plaintext=false dns:///host:443 helloworld.Greeter.SayHello", "dns:///host:443", "helloworld.Greeter",
       "SayHello"},
      {"grpcurl h:1 //pkg.Svc/Call", "grpcs://h:1", "pkg.Svc", "Call"},
      {"grpcurl -authority a -unix -bogus x", "grpcs://x", "", ""},
  };
  for (const auto& [text, url, service, method] : cases) {
    const auto r = paste_ok(text).request;
    EXPECT_EQ(r.url, url) << text;
    EXPECT_EQ(r.grpc.service, service) << text;
    EXPECT_EQ(r.grpc.method, method) << text;
    EXPECT_EQ(r.grpc.message, "{}") << text;
  }
  const auto bare = paste_ok("grpcurl h:1 SayHello");
  EXPECT_EQ(bare.warnings,
            std::vector<std::string>{"SayHello is not a service/method name; pick the method after loading the services."});
  EXPECT_EQ(bare.request.name, "h:1");
  const auto list = paste_ok("grpcurl -plaintext localhost:50051 list");
  EXPECT_EQ(list.warnings, std::vector<std::string>{
                               "grpcurl list / describe: click Reflect Services (or Import .proto) to load the services."});
  EXPECT_EQ(list.request.grpc.method, "");
  for (std::string_view text : {"grpcurl list", "grpcurl -plaintext", "grpcurl describe x"}) {
    EXPECT_EQ(paste_error(text), "The grpcurl command has no server address (host:port).") << text;
  }
  const auto stdin_message = paste_ok("grpcurl -d @ h:1 a/b");
  EXPECT_EQ(stdin_message.request.grpc.message, "{}");
  EXPECT_EQ(stdin_message.warnings,
            std::vector<std::string>{"The message is read from stdin (-d @) and was not imported."});
  EXPECT_EQ(paste_ok("grpcurl -d 'not json' h:1 a/b").request.grpc.message, "not json");
}

TEST(GrpcurlImportTest, TlsDescriptorsHeadersAndWarnings) {
  const auto both = paste_ok("grpcurl -insecure -plaintext h:1");
  EXPECT_EQ(both.warnings, std::vector<std::string>{"-insecure has no effect with -plaintext."});
  EXPECT_FALSE(both.request.network.allow_insecure_tls);
  EXPECT_TRUE(both.request.network_inherit);
  const auto insecure = paste_ok("grpcurl -insecure h:1").request;
  EXPECT_TRUE(insecure.network.allow_insecure_tls);
  EXPECT_FALSE(insecure.network_inherit);
  EXPECT_TRUE(paste_ok("grpcurl -insecure=false h:1").request.network_inherit);
  const auto files = paste_ok("grpcurl -cacert ca.pem -cert c.pem -key k.pem h:1").request;
  EXPECT_EQ(files.network.ca_bundle_path, "ca.pem");
  EXPECT_EQ(files.network.client_cert_path, "c.pem");
  EXPECT_EQ(files.network.client_key_path, "k.pem");
  EXPECT_FALSE(files.network_inherit);

  EXPECT_EQ(paste_ok("grpcurl -max-time 2.5 h:1").request.grpc.deadline_ms, 2500u);
  const auto soon = paste_ok("grpcurl -max-time soon h:1");
  EXPECT_EQ(soon.request.grpc.deadline_ms, 0u);
  EXPECT_EQ(soon.warnings, std::vector<std::string>{"-max-time soon is not a number of seconds and was ignored."});

  const std::string relative =
      "Relative .proto paths are resolved from Corvanite's working folder; use absolute paths if loading fails.";
  const std::pair<std::string_view, bool> protos[] = {
      {"grpcurl -proto api.proto h:1", true},
      {"grpcurl -proto /abs/api.proto -import-path protos h:1", true},
      {"grpcurl -proto 'C:\\p\\api.proto' -import-path D:/inc h:1", false},
      {"grpcurl -import-path protos h:1", false},
  };
  for (const auto& [text, warned] : protos) {
    const auto answer = paste_ok(text);
    EXPECT_EQ(answer.warnings == std::vector<std::string>{relative}, warned) << text;
  }
  const auto proto = paste_ok("grpcurl -proto /a.proto -import-path /inc h:1").request.grpc;
  EXPECT_EQ(proto.source, GrpcDescriptorSource::ProtoFiles);
  EXPECT_EQ(proto.proto_files, std::vector<std::string>{"/a.proto"});
  EXPECT_EQ(proto.import_paths, std::vector<std::string>{"/inc"});
  EXPECT_EQ(paste_ok("grpcurl -import-path /inc h:1").request.grpc.source, GrpcDescriptorSource::Reflection);

  const auto odd = paste_ok("grpcurl -authority a -unix -bogus x");
  EXPECT_EQ(odd.warnings, (std::vector<std::string>{"Not imported (no equivalent in Corvanite): -authority, -unix.",
                                                    "Unknown options were ignored: -bogus."}));

  const auto auth = paste_ok("grpcurl -H 'authorization: Bearer t1' h:1").request;
  EXPECT_EQ(auth.auth.type, AuthType::Bearer);
  EXPECT_EQ(auth.auth.bearer.token, "t1");
  EXPECT_TRUE(auth.headers.empty());
  const auto meta = paste_ok("grpcurl -H 'x-id: 7' -rpc-header 'y: 8' -user-agent ua -H nonsense h:1").request;
  EXPECT_EQ(rows_of(meta.headers), (Pairs{{"x-id", "7"}, {"y", "8"}, {"User-Agent", "ua"}}));
  EXPECT_TRUE(meta.headers[1].id.starts_with("h-"));
}

}  // namespace
}  // namespace corvanite::importers
