#pragma once
// The seven methods of the demo gRPC services, on dynamic messages of the demo descriptor
// pool looked up by name. A call sees its request as a stream of message payloads (or
// framing failures) and answers with an error status, or with metadata and a stream of
// replies that a background task may still be filling. All of a call runs on its
// connection's strand.

#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/runtime/task_group.h"
#include "core/http/hop_types.h"
#include "core/protocols/grpc/wire/framing.h"
#include "core/demo_servers/grpc/demo_protos.h"
#include "core/demo_servers/grpc/strand_signal.h"

namespace corvanite {

//! The demo methods, in the order of the route table.
enum class DemoMethod : std::uint8_t { SayHello, LotsOfReplies, LotsOfGreetings, BidiHello, CreateOrder, Fail, Countdown };

//! A gRPC status: code 0-16, message, and metadata sent with it.
struct DemoStatus {
  std::int32_t code = 0;
  std::string message;
  std::vector<HeaderPair> metadata;
};

//! One item of a request or reply stream: a message payload, or a status that ends it.
using DemoStreamItem = std::variant<std::string, DemoStatus>;

//! The demo server's largest request message.
inline constexpr std::uint64_t kDemoMaxRequestBytes = 4'194'304;
//! The replies a background task may queue ahead of the client.
inline constexpr std::size_t kDemoReplyQueueSize = 16;
//! The greetings one LotsOfGreetings call keeps.
inline constexpr std::size_t kDemoMaxGreetings = 10'000;

class DemoGrpcExchange;

//! The server's framing failure texts.
extern const GrpcFrameTexts kDemoServerFrameTexts;

//! The messages of a request body, cut out as the handler asks for them. After a framing
//! failure (an item holding its status) the stream gives nothing more.
class DemoRequestStream {
 public:
  explicit DemoRequestStream(std::shared_ptr<DemoGrpcExchange> exchange);
  //! The next item; none when the client ended its side cleanly or the stream is gone.
  boost::asio::awaitable<std::optional<DemoStreamItem>> next();
  //! The server's tasks, where a streamed reply's producer runs.
  TaskGroup& tasks() const;

 private:
  std::shared_ptr<DemoGrpcExchange> exchange_;
  GrpcFrameReader reader_;
  bool done_ = false;
};

//! The bounded queue between a background task and the reply stream: a send waits while
//! 16 items are queued and fails once the reply stream is gone; the stream ends once the
//! sending side closed and the queue is empty.
class DemoReplyQueue {
 public:
  explicit DemoReplyQueue(const boost::asio::any_io_executor& executor)
      : not_empty_(executor), not_full_(executor) {}
  boost::asio::awaitable<bool> send(DemoStreamItem item);
  void close_sending();
  boost::asio::awaitable<std::optional<DemoStreamItem>> next();
  void close_receiving();

 private:
  std::deque<DemoStreamItem> items_;
  bool sending_closed_ = false;
  bool receiving_closed_ = false;
  StrandSignal not_empty_;
  StrandSignal not_full_;
};

//! A successful answer: its metadata and its reply stream.
struct DemoReply {
  std::vector<HeaderPair> metadata;
  std::shared_ptr<DemoReplyQueue> replies;
};

using DemoResponse = std::expected<DemoReply, DemoStatus>;

//! Answers one call. Streaming answers come back as soon as their task has started.
boost::asio::awaitable<DemoResponse> demo_grpc_handler(std::shared_ptr<const DemoDescriptorPool> demo,
                                                       DemoMethod method,
                                                       std::shared_ptr<DemoRequestStream> requests);

}  // namespace corvanite
