/*
 * Takes one gRPC call from its path to its final status. A reflection path goes to that service's
 * handler; a demo path is looked up, its request encoding is checked, and demo_grpc_handler gives
 * either a status or a stream of replies. Until the response head is sent, a failure is answered
 * by answer_trailers_only; after it, the status has to travel as trailers through
 * finish_with_status. send_replies then drains the queue that the handler or its background task
 * fills.
 */
#include "core/demo_servers/grpc/demo_grpc_router.h"

#include <array>
#include <utility>

#include <fmt/core.h>

#include "core/protocols/grpc/reflection/reflection_messages.h"
#include "core/demo_servers/grpc/h2_server.h"

namespace corvanite {

namespace asio = boost::asio;

namespace {

constexpr std::int32_t kUnimplemented = 12;

DemoStatus not_implemented(std::string_view path) {
  return DemoStatus{kUnimplemented, fmt::format("Method {} is not implemented by the demo server", path), {}};
}

//! Sends the replies framed, then the trailers; stops at the first status item.
asio::awaitable<void> send_replies(DemoGrpcExchange& exchange, DemoReplyQueue& replies) {
  for (;;) {
    auto item = co_await replies.next();
    // This check must come before the one for an empty item: a reset closes the queue, which also
    // makes next() return nothing, and the call would otherwise be finished with status 0.
    if (exchange.gone()) co_return;
    if (!item) {
      exchange.finish({{"grpc-status", "0"}});
      co_return;
    }
    if (auto* status = std::get_if<DemoStatus>(&*item)) {
      finish_with_status(exchange, *status);
      co_return;
    }
    auto framed = grpc_frame_message(std::get<std::string>(*item), UINT32_MAX, kDemoServerFrameTexts);
    if (!framed) {
      finish_with_status(exchange, DemoStatus{framed.error().code, framed.error().message, {}});
      co_return;
    }
    // A false result means that the body can take no more, so the loop leaves without trailers.
    if (!co_await exchange.write_body(std::move(*framed))) co_return;
  }
}

}  // namespace

std::optional<DemoMethod> demo_method_for_path(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, DemoMethod>, 7> kRoutes{{
      {"/hello.HelloService/SayHello", DemoMethod::SayHello},
      {"/hello.HelloService/LotsOfReplies", DemoMethod::LotsOfReplies},
      {"/hello.HelloService/LotsOfGreetings", DemoMethod::LotsOfGreetings},
      {"/hello.HelloService/BidiHello", DemoMethod::BidiHello},
      {"/corvanite.demo.v1.DemoService/CreateOrder", DemoMethod::CreateOrder},
      {"/corvanite.demo.v1.DemoService/Fail", DemoMethod::Fail},
      {"/corvanite.demo.v1.DemoService/Countdown", DemoMethod::Countdown},
  }};
  for (const auto& [route, method] : kRoutes) {
    if (route == path) return method;
  }
  return std::nullopt;
}

void append_grpc_status(std::vector<HeaderPair>& headers, const DemoStatus& status) {
  headers.emplace_back("grpc-status", std::to_string(status.code));
  if (!status.message.empty()) headers.emplace_back("grpc-message", grpc_message_percent_encode(status.message));
  for (const auto& entry : status.metadata) headers.push_back(entry);
}

void answer_trailers_only(DemoGrpcExchange& exchange, const DemoStatus& status) {
  std::vector<HeaderPair> headers{{"content-type", "application/grpc"}};
  append_grpc_status(headers, status);
  exchange.respond(headers, false);
}

void finish_with_status(DemoGrpcExchange& exchange, const DemoStatus& status) {
  std::vector<HeaderPair> trailers;
  append_grpc_status(trailers, status);
  exchange.finish(std::move(trailers));
}

std::string grpc_message_percent_encode(std::string_view message) {
  std::string out;
  out.reserve(message.size());
  for (const char c : message) {
    // Without the cast, a byte above 0x7f could be negative where char is signed and would not
    // print as two hex digits. "100%" becomes "100%25" and "é" becomes "%C3%A9".
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7e || byte == '%') {
      out += fmt::format("%{:02X}", byte);
    } else {
      out += c;
    }
  }
  return out;
}

asio::awaitable<void> demo_grpc_router(std::shared_ptr<DemoGrpcExchange> exchange,
                                       std::shared_ptr<const DemoDescriptorPool> demo) {
  const std::string path = exchange->path();
  for (const auto& [prefix, handler] : {std::pair{kReflectionV1.prefix, &demo->reflection_v1},
                                        std::pair{kReflectionV1alpha.prefix, &demo->reflection_v1alpha}}) {
    if (!path.starts_with(prefix)) continue;
    // A reflection service without a handler is refused like an unknown method.
    if (*handler) {
      co_await (*handler)(exchange);
    } else {
      answer_trailers_only(*exchange, not_implemented(path));
    }
    co_return;
  }
  const std::optional<DemoMethod> method = demo_method_for_path(path);
  if (!method) {
    answer_trailers_only(*exchange, not_implemented(path));
    co_return;
  }
  // DemoRequestStream unpacks messages with no encoding set, so compressed requests are turned
  // away before one is read. The metadata tells the client which encoding to use instead.
  if (auto encoding = exchange->header("grpc-encoding"); encoding && *encoding != "identity") {
    DemoStatus refusal{kUnimplemented, fmt::format("Content is compressed with `{}` which isn't supported", *encoding),
                       {{"grpc-accept-encoding", "identity"}}};
    answer_trailers_only(*exchange, refusal);
    co_return;
  }

  // Shared because the BidiHello task goes on reading requests after the handler has returned.
  auto requests = std::make_shared<DemoRequestStream>(exchange);
  DemoResponse response = co_await demo_grpc_handler(demo, *method, requests);
  if (exchange->gone()) co_return;
  if (!response) {
    answer_trailers_only(*exchange, response.error());
    co_return;
  }
  std::vector<HeaderPair> headers = std::move(response->metadata);
  headers.emplace_back("content-type", "application/grpc");
  exchange->respond(headers, true);
  // A reset stream ends the reply stream at once, and with it the task that fills it.
  exchange->on_gone([replies = std::weak_ptr<DemoReplyQueue>(response->replies)] {
    // The weak pointer keeps this callback from holding the queue alive once the call is over.
    if (auto queue = replies.lock()) queue->close_receiving();
  });
  co_await send_replies(*exchange, *response->replies);
  // After a status item or a failed write the producer may still be running; closing makes its
  // next send return false, so that it stops.
  response->replies->close_receiving();
}

}  // namespace corvanite
