// The built-in demo gRPC server against real peers on loopback: python3-grpcio stubs that
// protoc generates from the server's own texts, nghttp, curl with hand-framed bodies,
// HTTP/1.1 and TLS clients it must drop. Every server runs on a free port of its engine.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <google/protobuf/descriptor.h>

#include "core/commands/demo_server_start.h"
#include "core/engine.h"
#include "core/protocols/live/messaging_connect.h"
#include "core/runtime/runtime.h"
#include "core/demo_servers/grpc/demo_grpc_router.h"
#include "core/protocols/grpc/descriptor_cache.h"
#include "core/demo_servers/grpc/demo_grpc_server.h"
#include "core/demo_servers/grpc/demo_protos.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using testing::shell_output;

// Runs a coroutine on the engine's executor and blocks the calling thread for its result, so it
// must be called from outside that executor. An exception thrown in the coroutine is rethrown by
// get(). After 60 seconds the wait is given up with an exception, but the coroutine itself is not
// cancelled.
template <class T>
T run_on(const CoreEngine& engine, asio::awaitable<T> work) {
  auto future = asio::co_spawn(engine.runtime->executor(), std::move(work), asio::use_future);
  if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) throw std::runtime_error("no answer");
  return future.get();
}

std::uint16_t port_of(const std::string& url) {
  return static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
}

//! One message with its 5-byte prefix.
std::string framed(std::string_view payload) {
  // The first byte is the compression flag, 0 for a plain message; the length follows with its
  // high byte first. A payload of 3 bytes gets the prefix 00 00 00 00 03.
  std::string out(1, '\0');
  const auto n = static_cast<std::uint32_t>(payload.size());
  for (int shift : {24, 16, 8, 0}) out += static_cast<char>((n >> shift) & 0xff);
  return out + std::string(payload);
}

//! The number of whole messages in a framed body.
std::size_t count_frames(std::string_view body) {
  std::size_t count = 0;
  while (body.size() >= 5) {
    // Read as unsigned bytes: where char is signed, a length byte of 0x80 or more would become
    // negative and spoil the sum.
    const auto* p = reinterpret_cast<const unsigned char*>(body.data());
    const std::size_t length = (std::size_t{p[1]} << 24) | (std::size_t{p[2]} << 16) | (std::size_t{p[3]} << 8) | p[4];
    // A last frame that is cut short ends the count and is not included; the same goes for fewer
    // than 5 bytes left over.
    if (body.size() < 5 + length) break;
    body.remove_prefix(5 + length);
    ++count;
  }
  return count;
}

//! A HelloRequest whose greeting has `length` bytes (lengths of 2^21 and more).
std::string big_hello_request(std::size_t length) {
  // The protobuf tag of field 1 with a length-delimited value: (1 << 3) | 2 = 0x0a.
  std::string out = "\x0a";
  // Writes the length as a varint, 7 bits at a time with the low group first and the high bit set
  // while more follow. 4,194,299 becomes fb ff ff 01. From 2^21 up to 2^28 - 1 this takes 4 bytes,
  // so with the tag the message is 5 bytes longer than its greeting, which is the 5 that callers
  // subtract.
  for (std::size_t v = length; ; v >>= 7) {
    if (v < 0x80) {
      out += static_cast<char>(v);
      break;
    }
    out += static_cast<char>((v & 0x7f) | 0x80);
  }
  return out + std::string(length, 'a');
}

class GrpcDemoServerTest : public testing::EngineFixture {
 protected:
  // Starts the demo server and returns its port. A failed start is recorded with EXPECT and gives
  // port 0, because the ASSERT macros cannot be used in a function that returns a value.
  std::uint16_t start() {
    auto url = run_on(engine, grpc_start_demo_server(engine));
    EXPECT_TRUE(url) << url.error().message;
    return url ? port_of(*url) : 0;
  }
  void write(const std::string& name, std::string_view bytes) {
    // The temporary stream is closed at the end of the statement, so the bytes are flushed before
    // another process opens the file.
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }
  // Writes both texts under one root and returns that root as the import path. The nested
  // directories matter, since protoc looks a file up by its path relative to the root, here
  // corvanite/demo/v1/demo.proto.
  std::string write_protos() {
    std::filesystem::create_directories(dir / "protos/corvanite/demo/v1");
    write("protos/hello.proto", kDemoHelloProto);
    write("protos/corvanite/demo/v1/demo.proto", kDemoServiceProto);
    return (dir / "protos").string();
  }
  std::string python_checks(std::uint16_t port, const std::string& scenario) {
    // The time limit ends a hung script, and 2>&1 brings a Python traceback into the text that a
    // failed expectation prints.
    return shell_output(fmt::format("timeout 120 /usr/bin/python3 {}/tests/core/servers/grpc_demo_checks.py {} {} {} 2>&1",
                                    CORVANITE_SOURCE_DIR, write_protos(), port, scenario));
  }
  //! curl with prior knowledge: the response head and trailers, then the body's size.
  //! An answer that ends before the upload does is followed by RST_STREAM (NO_ERROR),
  //! which curl reports as exit status 92 after printing the answer.
  std::string curl(std::uint16_t port, const std::string& path, const std::string& body_file,
                   const std::string& extra = "") {
    // The doubled braces are fmt escapes: curl gets %{size_download}. The body goes to /dev/null
    // while head and trailers go to standard output, so the text can be searched; the exit status
    // is appended as curl=N.
    return shell_output(fmt::format(
        "curl -sS -m 60 --http2-prior-knowledge -D - -o /dev/null -w 'body=%{{size_download}}\\n' {} "
        "--data-binary @{} http://127.0.0.1:{}{} 2>&1; echo curl=$?",
        extra, (dir / body_file).string(), port, path));
  }
};

TEST_F(GrpcDemoServerTest, CommandAnswersItsUrlAndASecondCallTheSameText) {
  auto first = run_on(engine, grpc_start_demo_server(engine));
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_TRUE(first->starts_with("grpc://localhost:"));
  EXPECT_NE(port_of(*first), 0);
  auto second = run_on(engine, grpc_start_demo_server(engine));
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
}

TEST_F(GrpcDemoServerTest, EightConcurrentStartsBindOnce) {
  // On a free port every bind would get a port of its own; one address means one bind.
  std::vector<std::future<Result<DemoGrpcAddress>>> starts;
  for (int i = 0; i < 8; ++i) {
    // The starts are spawned without waiting in between, so they can overlap on the runtime's
    // threads and race for the same local server.
    starts.push_back(asio::co_spawn(engine.runtime->executor(), ensure_grpc_demo_server(local_server(engine, kDemoGrpcServerId)),
                                    asio::use_future));
  }
  std::vector<std::uint16_t> ports;
  for (auto& start : starts) {
    auto address = start.get();
    ASSERT_TRUE(address) << address.error().message;
    EXPECT_EQ(address->ip, "127.0.0.1");
    ports.push_back(address->port);
  }
  EXPECT_EQ(std::count(ports.begin(), ports.end(), ports.front()), 8);
}

TEST_F(GrpcDemoServerTest, PortHeldByAnotherProgramFailsUntilItIsFreed) {
  // Both objects sit in optionals, and the acceptor is declared after the io_context it uses so
  // that it is destroyed first. The optional also lets the test close the acceptor halfway
  // through.
  std::optional<asio::io_context> io(std::in_place);
  // Port 0 lets the system choose a free port, and this constructor binds and listens at once, so
  // the port is taken before the engine tries it.
  std::optional<tcp::acceptor> holder(std::in_place, *io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
  const std::uint16_t port = holder->local_endpoint().port();
  testing::TempDir data;
  auto held = new_core_engine({.data_dir = data.path(), .credential_store = keychain, .runtime = {},
                               .debug_server_port = 0, .demo_broker_port = 0, .demo_grpc_port = port});
  ASSERT_TRUE(held);
  auto refused = run_on(*held, grpc_start_demo_server(*held));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, CoreErrorKind::NetworkError);
  // The fixed start and end of the message are compared; the text between them, which tells why
  // the bind failed, may differ between systems.
  const std::string prefix = fmt::format("Could not start the built-in demo gRPC server on 127.0.0.1:{}: ", port);
  EXPECT_TRUE(refused.error().message.starts_with(prefix)) << refused.error().message;
  EXPECT_TRUE(refused.error().message.ends_with(fmt::format(". Is another program using port {}?", port)))
      << refused.error().message;
  // Closing the acceptor frees the port. The same engine is asked again, which shows that a failed
  // start is not remembered as the final result.
  holder.reset();
  auto started = run_on(*held, grpc_start_demo_server(*held));
  ASSERT_TRUE(started) << started.error().message;
  EXPECT_EQ(*started, fmt::format("grpc://localhost:{}", port));
}

TEST_F(GrpcDemoServerTest, EndpointNamingTheDemoAddressReachesItsPort) {
  // The endpoint is passed by reference and its port may be rewritten, so it has to outlive the
  // coroutine; run_on blocks until that is done. The address ::1 is not taken for the demo's, and
  // the port stays as it was.
  GrpcEndpoint ipv6{"::1", kDemoGrpcPort, "", false};
  ASSERT_TRUE(run_on(engine, ensure_demo_for_grpc_target(engine, ipv6)));
  EXPECT_EQ(ipv6.port, kDemoGrpcPort);
  // The host matches here but the port does not, so this endpoint is left alone as well.
  GrpcEndpoint other{"localhost", 45125, "", false};
  ASSERT_TRUE(run_on(engine, ensure_demo_for_grpc_target(engine, other)));
  EXPECT_EQ(other.port, 45125);
  for (const std::string host : {"localhost", "127.0.0.1"}) {
    GrpcEndpoint demo{host, kDemoGrpcPort, "", false};
    ASSERT_TRUE(run_on(engine, ensure_demo_for_grpc_target(engine, demo)));
    EXPECT_NE(demo.port, kDemoGrpcPort);  // the engine's free port
    // Starting again answers with the URL of the running server, so equality shows that the
    // endpoint was pointed at this engine's own server.
    EXPECT_EQ(fmt::format("grpc://localhost:{}", demo.port), *run_on(engine, grpc_start_demo_server(engine)));
  }
}

TEST_F(GrpcDemoServerTest, DroppingTheEngineStopsTheServer) {
  std::uint16_t port = 0;
  {
    testing::TempDir data;
    auto own = new_core_engine({.data_dir = data.path(), .credential_store = keychain, .runtime = {},
                                .debug_server_port = 0, .demo_broker_port = 0, .demo_grpc_port = 0});
    ASSERT_TRUE(own);
    auto url = run_on(*own, grpc_start_demo_server(*own));
    ASSERT_TRUE(url);
    port = port_of(*url);
    // A call still streaming when the engine goes.
    const std::string countdown = framed(std::string("\x08\x0a\x10\xe8\x07", 5));  // count 10, every 1000 ms
    std::ofstream(dir / "countdown.bin", std::ios::binary) << countdown;
    // curl runs in the background with its output sent to /dev/null; if it kept the pipe open,
    // shell_output could wait for the whole call. The pause gives it time to connect, and ten
    // ticks a second apart last well beyond the closing brace that drops the engine.
    shell_output(fmt::format("(curl -s -m 30 --http2-prior-knowledge --data-binary @{} "
                             "http://127.0.0.1:{}/corvanite.demo.v1.DemoService/Countdown -o /dev/null >/dev/null 2>&1 &) ; "
                             "sleep 0.3",
                             (dir / "countdown.bin").string(), port));
  }
  asio::io_context io;
  tcp::socket socket(io);
  boost::system::error_code ec;
  // The overload with an error_code reports a refused connection in ec instead of throwing, and a
  // refusal is what the test wants.
  socket.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port), ec);
  EXPECT_TRUE(ec) << "the port still accepts";
}

TEST(GrpcDemoProtos, CompiledOnceWithFilesInOrder) {
  // The byte counts pin the embedded texts: an edit that changes their length fails here and needs
  // new numbers.
  EXPECT_EQ(kDemoHelloProto.size(), 719u);
  EXPECT_EQ(kDemoServiceProto.size(), 1441u);
  auto first = demo_protos();
  ASSERT_TRUE(first) << first.error().message;
  auto second = demo_protos();
  ASSERT_TRUE(second);
  // Equal pointers, not just equal contents: the second call hands out the object built by the
  // first.
  EXPECT_EQ(first->get(), second->get());
  std::vector<std::string> names;
  for (const auto* file : (*first)->descriptors->files) names.push_back(file->name());
  EXPECT_EQ(names, (std::vector<std::string>{"hello.proto", "google/protobuf/empty.proto",
                                             "google/protobuf/timestamp.proto", "corvanite/demo/v1/demo.proto"}));
  const auto* pool = (*first)->pool;
  // This lookup finds messages alone, so a name of another kind, such as an enum, gives nullptr
  // too. Duration is null because its file is not among the four listed above.
  EXPECT_EQ(pool->FindMessageTypeByName("corvanite.demo.v1.Priority"), nullptr);
  EXPECT_NE(pool->FindMessageTypeByName("google.protobuf.Timestamp"), nullptr);
  EXPECT_EQ(pool->FindMessageTypeByName("google.protobuf.Duration"), nullptr);
  google::protobuf::SourceLocation location;
  // GetSourceLocation succeeds only if source info was kept when the text was compiled. The
  // comment keeps its leading space and its line end.
  ASSERT_TRUE(pool->FindServiceByName("hello.HelloService")->GetSourceLocation(&location));
  EXPECT_EQ(location.leading_comments, " Greets you, once with each kind of gRPC call.\n");
  EXPECT_FALSE((*first)->descriptor_set.empty());
}

TEST(GrpcDemoRouting, ExactPathsAndPercentEncodedMessages) {
  // Paths are matched whole and by case: a trailing slash or a lower-case service name is enough
  // to be refused.
  EXPECT_EQ(demo_method_for_path("/hello.HelloService/SayHello"), DemoMethod::SayHello);
  EXPECT_EQ(demo_method_for_path("/corvanite.demo.v1.DemoService/Countdown"), DemoMethod::Countdown);
  for (std::string_view refused : {"/hello.HelloService/SayHello/", "/hello.helloservice/SayHello", "/", ""}) {
    EXPECT_FALSE(demo_method_for_path(refused)) << refused;
  }
  EXPECT_EQ(grpc_message_percent_encode("plain text: ok"), "plain text: ok");
  // The percent sign is escaped itself, or a decoder would read it as the start of an escape. Text
  // outside ASCII is escaped byte by byte, so the two UTF-8 bytes of one letter become %C3%A9.
  EXPECT_EQ(grpc_message_percent_encode("100%\n\xc3\xa9"), "100%25%0A%C3%A9");
}

TEST_F(GrpcDemoServerTest, ProtocCompilesTheEmbeddedTextsWithTheirComments) {
  // Port 0 stands in for a server here, as this scenario is run without starting one.
  EXPECT_NE(python_checks(0, "protoc").find("PASS"), std::string::npos);
}

TEST_F(GrpcDemoServerTest, PythonGrpcCallsEveryMethod) {
  const std::string out = python_checks(start(), "calls");
  EXPECT_NE(out.find("PASS"), std::string::npos) << out;
}

TEST_F(GrpcDemoServerTest, PythonGrpcReflectionOnBothVersions) {
  const std::string out = shell_output(fmt::format("timeout 120 /usr/bin/python3 {}/tests/core/servers/grpc_reflection_checks.py {} 2>&1",
                                                   CORVANITE_SOURCE_DIR, start()));
  EXPECT_NE(out.find("PASS"), std::string::npos) << out;
}

TEST_F(GrpcDemoServerTest, OtherReflectionMethodsGetStatus12AndNothingElse) {
  const std::uint16_t port = start();
  for (const char* prefix : {"/grpc.reflection.v1.ServerReflection/", "/grpc.reflection.v1alpha.ServerReflection/"}) {
    // Status 12 is UNIMPLEMENTED in gRPC. The HTTP status stays 200, since the outcome of a call
    // travels in grpc-status.
    const std::string out = shell_output(fmt::format("nghttp -v http://127.0.0.1:{}{}Other 2>&1", port, prefix));
    EXPECT_NE(out.find(":status: 200"), std::string::npos) << out;
    EXPECT_NE(out.find("grpc-status: 12"), std::string::npos) << out;
    EXPECT_NE(out.find("content-type: application/grpc"), std::string::npos) << out;
    EXPECT_EQ(out.find("grpc-message"), std::string::npos) << out;
    EXPECT_EQ(out.find("recv DATA"), std::string::npos) << out;
  }
}

TEST_F(GrpcDemoServerTest, NghttpSeesSettingsDateAndTrailersOnlyRefusals) {
  const std::uint16_t port = start();
  const std::string unknown = shell_output(fmt::format("nghttp -v http://127.0.0.1:{}/no.Such/Method 2>&1", port));
  for (std::string_view expected :
       {"SETTINGS_MAX_CONCURRENT_STREAMS(0x03):200", "SETTINGS_INITIAL_WINDOW_SIZE(0x04):1048576",
        "SETTINGS_MAX_FRAME_SIZE(0x05):16384", "SETTINGS_MAX_HEADER_LIST_SIZE(0x06):16384", "date: ",
        "grpc-status: 12", "grpc-message: Method /no.Such/Method is not implemented by the demo server"}) {
    EXPECT_NE(unknown.find(expected), std::string::npos) << expected << "\n" << unknown;
  }
  // A greeting of one letter: tag 0a, length 1, then the letter. It has to be a letter that is no
  // hex digit, because in "\x01a" the a would be read as part of the escape.
  write("hello.bin", framed("\x0a\x01x"));
  const std::string gzip = shell_output(
      fmt::format("nghttp -v -H 'grpc-encoding: gzip' -d {} http://127.0.0.1:{}/hello.HelloService/SayHello 2>&1",
                  (dir / "hello.bin").string(), port));
  for (std::string_view expected : {"grpc-status: 12", "grpc-message: Content is compressed with `gzip` which isn't supported",
                                    "grpc-accept-encoding: identity"}) {
    EXPECT_NE(gzip.find(expected), std::string::npos) << expected << "\n" << gzip;
  }
  // An answered call carries this header, as the curl test checks, so its absence shows that the
  // refusal came before the method's own answer.
  EXPECT_EQ(gzip.find("x-demo-server"), std::string::npos);
}

TEST_F(GrpcDemoServerTest, CurlHandFramedBodies) {
  const std::uint16_t port = start();
  write("hello.bin", framed("\x0a\x01x"));
  // GET without content-type is served like any call.
  const std::string get = curl(port, "/hello.HelloService/SayHello?ignored=1", "hello.bin", "-X GET -H 'Content-Type:'");
  EXPECT_NE(get.find("x-demo-server: corvanite"), std::string::npos) << get;
  EXPECT_NE(get.find("grpc-status: 0"), std::string::npos) << get;
  EXPECT_NE(get.find("body=14"), std::string::npos) << get;  // "hello x" framed: 5 + 9
  EXPECT_NE(get.find("curl=0"), std::string::npos) << get;

  struct Case {
    std::string body;
    std::string expected;
  };
  // The first body sits exactly on the limit: 1 tag byte, 4 length bytes and 4,194,299 letters
  // make 4,194,304. The second promises 3 payload bytes but is cut after 1. The last two set the
  // flag byte to 1 and 2; they pass the size 8 to std::string because the zero bytes in the prefix
  // would otherwise end the text.
  const std::vector<Case> cases{
      {framed(big_hello_request(4'194'304 - 5)), "grpc-status: 0"},
      {framed("\x0a\x01x").substr(0, 6), "grpc-message: Unexpected EOF decoding stream."},
      {std::string("\x01\0\0\0\x03\x0a\x01x", 8),
       "grpc-message: protocol error: received message with compressed-flag but no grpc-encoding was specified"},
      {std::string("\x02\0\0\0\x03\x0a\x01x", 8),
       "grpc-message: protocol error: received message with invalid compression flag: 2 (valid flags are 0 and 1), "
       "while sending request"},
  };
  for (const Case& c : cases) {
    write("case.bin", c.body);
    const std::string out = curl(port, "/hello.HelloService/SayHello", "case.bin");
    EXPECT_NE(out.find(c.expected), std::string::npos) << c.expected << "\n" << out;
    // curl ends with 0 for the refused calls as well: the HTTP exchange is complete, and the error
    // stands in the gRPC trailers.
    EXPECT_NE(out.find("curl=0"), std::string::npos) << out;
  }
}

TEST_F(GrpcDemoServerTest, OversizedMessageIsRefusedBeforeTheUploadEnds) {
  // The answer comes while the client is still sending; curl stops uploading then and
  // waits for the stream to close, so nghttp sends this body.
  const std::uint16_t port = start();
  // One byte over the limit: 5 bytes of tag and length plus 4,194,300 letters make 4,194,305.
  write("big.bin", framed(big_hello_request(4'194'305 - 5)));
  // The grep drops nghttp's line for each DATA frame, which would bury the few lines of interest
  // in an upload of this size.
  const std::string out = shell_output(fmt::format("timeout 60 nghttp -v -d {} http://127.0.0.1:{}/hello.HelloService/SayHello 2>&1 | grep -v 'DATA frame'",
                                                   (dir / "big.bin").string(), port));
  EXPECT_NE(out.find("grpc-status: 11"), std::string::npos) << out;
  EXPECT_NE(out.find("grpc-message: Error, decoded message length too large: found 4194305 bytes, the limit is: "
                     "4194304 bytes"),
            std::string::npos);
  EXPECT_NE(out.find("RST_STREAM"), std::string::npos);
}

TEST_F(GrpcDemoServerTest, Http1AndTlsClientsAreDroppedWhileAnotherIsServed) {
  const std::uint16_t port = start();
  // The interval is a varint of two bytes: c8 gives 72, and 01 counts 128, together 200. Three
  // ticks therefore keep the stream open for roughly half a second.
  write("countdown.bin", framed(std::string("\x08\x03\x10\xc8\x01", 5)));  // count 3, every 200 ms
  // The countdown is put in the background, then the HTTP/1.1 and TLS clients run one after the
  // other. The loop waits up to 100 times 0.1 seconds for the trailers to reach streamed.txt
  // before it is printed, so the check does not depend on which client ends first.
  const std::string out = shell_output(fmt::format(
      "cd {dir} && (curl -sS -m 60 --http2-prior-knowledge -D streamed.txt -o ticks.bin --data-binary @countdown.bin "
      "http://127.0.0.1:{port}/corvanite.demo.v1.DemoService/Countdown &) ; "
      "curl -sS -m 20 --http1.1 http://127.0.0.1:{port}/hello.HelloService/SayHello >/dev/null 2>&1; echo http1=$?; "
      "timeout 20 openssl s_client -connect 127.0.0.1:{port} </dev/null >/dev/null 2>&1; echo tls=$?; "
      "for i in $(seq 1 100); do grep -q 'grpc-status' streamed.txt 2>/dev/null && break; sleep 0.1; done; "
      "cat streamed.txt",
      fmt::arg("dir", dir.path().string()), fmt::arg("port", port)));
  // Both clients must end with a failure; which exit status they give is left open.
  EXPECT_EQ(out.find("http1=0"), std::string::npos) << out;
  EXPECT_EQ(out.find("tls=0"), std::string::npos) << out;
  EXPECT_NE(out.find("grpc-status: 0"), std::string::npos) << out;
  EXPECT_EQ(count_frames(testing::read_file_bytes(dir / "ticks.bin")), 3u);
}

}  // namespace
}  // namespace corvanite
