/*
 * Implements the seven demo methods on protobuf messages built at run time from the descriptor
 * pool. DemoRequestStream turns body bytes into message payloads, and a handler decodes them and
 * answers with a DemoReply, or with a DemoStatus when the call fails before any reply. Replies
 * pass through a bounded DemoReplyQueue: single answers are queued at once, while streaming
 * methods start a task that fills the queue as the router empties it. Either side can close the
 * queue, and this is how the end of the stream reaches the reader and a lost client reaches the
 * producer.
 */
#include "core/demo_servers/grpc/demo_handlers.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/core.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/message.h>

#include "core/protocols/grpc/wire/status.h"
#include "core/runtime/awaitable_tuple.h"
#include "core/demo_servers/grpc/h2_server.h"
#include "core/util/text.h"
#include "core/util/uuid.h"

namespace corvanite {

namespace asio = boost::asio;
namespace pb = google::protobuf;

namespace {

constexpr std::int32_t kInvalidArgument = 3;
constexpr std::int32_t kResourceExhausted = 8;

}  // namespace

const GrpcFrameTexts kDemoServerFrameTexts{
    "Unexpected EOF decoding stream.",
    "Error, decoded message length too large: found {} bytes, the limit is: {} bytes",
    "Error, encoded message length too large: found {} bytes, the limit is: {} bytes",
    "protocol error: received message with invalid compression flag: {} (valid flags are 0 and 1), while sending "
    "request",
    "protocol error: received message with compressed-flag but no grpc-encoding was specified",
    "Error decompressing: {}",
    "Error decompressing: size limit, of {} bytes, exceeded while decompressing message",
};

namespace {

using MessagePtr = std::unique_ptr<pb::Message>;

// The factory keeps the prototype, and the caller owns the new message. The factory must outlive
// the messages it makes, which is why the background tasks hold the descriptor pool by shared
// pointer.
MessagePtr new_message(const DemoDescriptorPool& demo, std::string_view type) {
  return MessagePtr(demo.factory->GetPrototype(&demo_message_type(demo, type))->New());
}

std::expected<MessagePtr, DemoStatus> demo_decode_message(const DemoDescriptorPool& demo, std::string_view type,
                                                          const std::string& payload) {
  MessagePtr message = new_message(demo, type);
  if (!message->ParseFromString(payload)) {
    return std::unexpected(DemoStatus{
        kInvalidArgument,
        fmt::format("Could not decode {}: failed to decode Protobuf message: the bytes are not a valid {} (bad wire "
                    "data, or a text that is not UTF-8)",
                    type, type),
        {}});
  }
  return message;
}

std::string demo_read_string_field(const pb::Message& message, std::string_view name) {
  const pb::FieldDescriptor* field = message.GetDescriptor()->FindFieldByName(std::string(name));
  // Protobuf's reflection aborts the process when a getter does not fit the field, so the type is
  // checked first and a mismatch reads as empty.
  if (!field || field->is_repeated() || field->cpp_type() != pb::FieldDescriptor::CPPTYPE_STRING) return "";
  return message.GetReflection()->GetString(message, field);
}

std::int64_t demo_read_integer_field(const pb::Message& message, std::string_view name) {
  const pb::FieldDescriptor* field = message.GetDescriptor()->FindFieldByName(std::string(name));
  if (!field || field->is_repeated()) return 0;
  if (field->cpp_type() == pb::FieldDescriptor::CPPTYPE_INT32) return message.GetReflection()->GetInt32(message, field);
  if (field->cpp_type() == pb::FieldDescriptor::CPPTYPE_INT64) return message.GetReflection()->GetInt64(message, field);
  return 0;
}

double demo_read_double_field(const pb::Message& message, std::string_view name) {
  const pb::FieldDescriptor* field = message.GetDescriptor()->FindFieldByName(std::string(name));
  if (!field || field->is_repeated() || field->cpp_type() != pb::FieldDescriptor::CPPTYPE_DOUBLE) return 0.0;
  return message.GetReflection()->GetDouble(message, field);
}

// For fields that the code itself names and that must exist. The demo_read_ helpers fall back to a
// default instead.
const pb::FieldDescriptor& field_of(const pb::Message& message, std::string_view name) {
  const pb::FieldDescriptor* field = message.GetDescriptor()->FindFieldByName(std::string(name));
  if (!field) throw std::logic_error("demo message types are compiled in");
  return *field;
}

std::string demo_hello_reply(const DemoDescriptorPool& demo, const std::string& text) {
  MessagePtr reply = new_message(demo, "hello.HelloResponse");
  reply->GetReflection()->SetString(reply.get(), &field_of(*reply, "reply"), text);
  return reply->SerializeAsString();
}

void demo_timestamp_now(pb::Message& timestamp) {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // Flooring keeps the nanos between 0 and 999,999,999 even for a clock set before 1970: -0.25 s
  // becomes -1 second and 750,000,000 nanos, where truncation would give a negative part.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
  const pb::Reflection* reflection = timestamp.GetReflection();
  reflection->SetInt64(&timestamp, &field_of(timestamp, "seconds"), seconds.count());
  reflection->SetInt32(&timestamp, &field_of(timestamp, "nanos"), static_cast<std::int32_t>(nanos.count()));
}

std::vector<HeaderPair> success_metadata() { return {{"x-demo-server", "corvanite"}}; }

//! A reply stream that already holds its one item.
asio::awaitable<DemoResponse> one_reply(std::string payload) {
  auto replies = std::make_shared<DemoReplyQueue>(co_await asio::this_coro::executor);
  // The queue is new and empty, so this does not wait for a reader. It must come before
  // close_sending, after which send refuses items.
  co_await replies->send(std::move(payload));
  replies->close_sending();
  co_return DemoReply{success_metadata(), std::move(replies)};
}

//! Closes the sending side when the task ends, however it ends.
struct SendingEnd {
  std::shared_ptr<DemoReplyQueue> queue;
  ~SendingEnd() {
    if (queue) queue->close_sending();
  }
  SendingEnd(std::shared_ptr<DemoReplyQueue> q) : queue(std::move(q)) {}
  // Passing the guard into a coroutine moves it. The moved-from guard is left with a null queue,
  // so its destructor closes nothing.
  SendingEnd(SendingEnd&& other) noexcept : queue(std::move(other.queue)) {}
  // A copy would close the queue when it died, while the task was still sending.
  SendingEnd(const SendingEnd&) = delete;
};

// Reads just the first message of the call. A stream that ends before one gives status 3, and a
// framing error is passed on with its own code. A vanished client also ends up as "missing", but
// the router checks for that before it answers.
asio::awaitable<std::expected<MessagePtr, DemoStatus>> demo_read_request_message(const DemoDescriptorPool& demo,
                                                                                  DemoRequestStream& requests,
                                                                                  std::string_view type) {
  auto item = co_await requests.next();
  if (!item) co_return std::unexpected(DemoStatus{kInvalidArgument, "The request message is missing", {}});
  if (auto* status = std::get_if<DemoStatus>(&*item)) co_return std::unexpected(std::move(*status));
  co_return demo_decode_message(demo, type, std::get<std::string>(*item));
}

asio::awaitable<void> pause_for(std::chrono::milliseconds wait) {
  asio::steady_timer timer(co_await asio::this_coro::executor, wait);
  co_await timer.async_wait(kTuple);
}

// Sends ten replies, with a pause of 200 ms after each, the tenth included, so the stream stays
// open for about two seconds. When `out` is destroyed with the coroutine, the reader sees the end.
asio::awaitable<void> demo_lots_of_replies_task(std::shared_ptr<const DemoDescriptorPool> demo, std::string greeting,
                                                SendingEnd out) {
  for (int i = 1; i <= 10; ++i) {
    if (!co_await out.queue->send(demo_hello_reply(*demo, fmt::format("hello {} #{} of 10", greeting, i)))) co_return;
    co_await pause_for(std::chrono::milliseconds(200));
  }
}

// Answers each request before reading the next, so a client that stops reading its replies also
// stops this task from taking more requests once the queue is full.
asio::awaitable<void> demo_bidi_hello_task(std::shared_ptr<const DemoDescriptorPool> demo,
                                           std::shared_ptr<DemoRequestStream> requests, SendingEnd out) {
  for (;;) {
    auto item = co_await requests->next();
    if (!item) co_return;
    if (auto* status = std::get_if<DemoStatus>(&*item)) {
      co_await out.queue->send(std::move(*status));
      co_return;
    }
    auto message = demo_decode_message(*demo, "hello.HelloRequest", std::get<std::string>(*item));
    // A decode error becomes a status item and the loop goes on. The router ends the call at that
    // item and closes the queue, so a later send returns false and ends the task.
    DemoStreamItem reply = message ? DemoStreamItem(demo_hello_reply(
                                         *demo, "hello " + demo_read_string_field(**message, "greeting")))
                                   : DemoStreamItem(std::move(message).error());
    if (!co_await out.queue->send(std::move(reply))) co_return;
  }
}

asio::awaitable<void> demo_countdown_task(std::shared_ptr<const DemoDescriptorPool> demo, std::int64_t count,
                                          std::int64_t interval_ms, SendingEnd out) {
  // Counts down to zero inclusive: a count of 3 sends 2, 1 and 0. A count of 0 starts at -1, sends
  // nothing and still ends the stream normally. The handler's clamp keeps the values within int32.
  for (std::int64_t remaining = count - 1; remaining >= 0; --remaining) {
    MessagePtr tick = new_message(*demo, "corvanite.demo.v1.Tick");
    const pb::Reflection* reflection = tick->GetReflection();
    reflection->SetInt32(tick.get(), &field_of(*tick, "remaining"), static_cast<std::int32_t>(remaining));
    demo_timestamp_now(*reflection->MutableMessage(tick.get(), &field_of(*tick, "at"), demo->factory.get()));
    if (!co_await out.queue->send(tick->SerializeAsString())) co_return;
    // No pause follows the last tick, so the stream ends right after it.
    if (remaining > 0 && interval_ms > 0) co_await pause_for(std::chrono::milliseconds(interval_ms));
  }
}

//! Starts a background task that fills a new reply stream, and answers with that stream.
template <class Task, class... Args>
asio::awaitable<DemoResponse> streamed(TaskGroup& tasks, Task task, Args... args) {
  const auto executor = co_await asio::this_coro::executor;
  auto replies = std::make_shared<DemoReplyQueue>(executor);
  // The task takes its arguments by value, so they live in its own coroutine frame after this
  // function returns. The answer goes back without waiting for the task, and both share the queue.
  tasks.spawn(executor, task(std::move(args)..., SendingEnd(replies)));
  co_return DemoReply{success_metadata(), std::move(replies)};
}

asio::awaitable<DemoResponse> say_hello(std::shared_ptr<const DemoDescriptorPool> demo, DemoRequestStream& requests) {
  auto request = co_await demo_read_request_message(*demo, requests, "hello.HelloRequest");
  if (!request) co_return std::unexpected(std::move(request).error());
  co_return co_await one_reply(demo_hello_reply(*demo, "hello " + demo_read_string_field(**request, "greeting")));
}

asio::awaitable<DemoResponse> lots_of_greetings(std::shared_ptr<const DemoDescriptorPool> demo,
                                                DemoRequestStream& requests) {
  std::vector<std::string> greetings;
  while (auto item = co_await requests.next()) {
    // An error in the stream or in one message discards the greetings gathered so far and fails
    // the whole call.
    if (auto* status = std::get_if<DemoStatus>(&*item)) co_return std::unexpected(std::move(*status));
    auto message = demo_decode_message(*demo, "hello.HelloRequest", std::get<std::string>(*item));
    if (!message) co_return std::unexpected(std::move(message).error());
    // Greetings are kept until the stream ends, so their number is bounded.
    if (greetings.size() == kDemoMaxGreetings) {
      co_return std::unexpected(DemoStatus{
          kResourceExhausted,
          fmt::format("LotsOfGreetings keeps at most {} greetings per call; end the stream sooner.", kDemoMaxGreetings),
          {}});
    }
    greetings.push_back(demo_read_string_field(**message, "greeting"));
  }
  std::string text = "hello nobody (no greetings received)";
  if (!greetings.empty()) {
    text = "hello ";
    // With "Ann" and "Bob" the text becomes "hello Ann, Bob".
    for (std::size_t i = 0; i < greetings.size(); ++i) text += (i == 0 ? "" : ", ") + greetings[i];
  }
  co_return co_await one_reply(demo_hello_reply(*demo, text));
}

asio::awaitable<DemoResponse> create_order(std::shared_ptr<const DemoDescriptorPool> demo,
                                           DemoRequestStream& requests) {
  auto request = co_await demo_read_request_message(*demo, requests, "corvanite.demo.v1.Order");
  if (!request) co_return std::unexpected(std::move(request).error());
  const pb::Message& order = **request;
  if (trim_unicode_whitespace(demo_read_string_field(order, "customer")).empty()) {
    co_return std::unexpected(DemoStatus{kInvalidArgument, "customer is required", {}});
  }
  std::int64_t count = 0;
  double sum = 0.0;
  const pb::FieldDescriptor& items = field_of(order, "items");
  const pb::Reflection* reflection = order.GetReflection();
  for (int i = 0; i < reflection->FieldSize(order, &items); ++i) {
    const pb::Message& item = reflection->GetRepeatedMessage(order, &items, i);
    const std::int64_t quantity = demo_read_integer_field(item, "quantity");
    // Summed in 64 bits, so that several large 32-bit quantities do not overflow before the clamp
    // below.
    count += quantity;
    sum += static_cast<double>(quantity) * demo_read_double_field(item, "unit_price");
  }
  // Rounds to two decimals: 3 at 0.333 gives 0.999, then 99.9, then 100, and a total of 1.00.
  const double total = std::round(sum * 100.0) / 100.0;
  // The receipt's field is an int32, so a larger sum is held at its maximum and a negative one
  // becomes 0.
  const auto item_count = static_cast<std::int32_t>(std::clamp<std::int64_t>(count, 0, 2'147'483'647));
  std::string order_id = "ord_";
  for (char c : uuid_v4()) {
    if (c != '-') order_id += c;
  }

  MessagePtr receipt = new_message(*demo, "corvanite.demo.v1.OrderReceipt");
  const pb::Reflection* out = receipt->GetReflection();
  out->SetString(receipt.get(), &field_of(*receipt, "order_id"), order_id);
  out->MutableMessage(receipt.get(), &field_of(*receipt, "order"), demo->factory.get())->CopyFrom(order);
  out->SetDouble(receipt.get(), &field_of(*receipt, "total"), total);
  out->SetInt32(receipt.get(), &field_of(*receipt, "item_count"), item_count);
  demo_timestamp_now(*out->MutableMessage(receipt.get(), &field_of(*receipt, "received_at"), demo->factory.get()));
  co_return co_await one_reply(receipt->SerializeAsString());
}

asio::awaitable<DemoResponse> fail(std::shared_ptr<const DemoDescriptorPool> demo, DemoRequestStream& requests) {
  auto request = co_await demo_read_request_message(*demo, requests, "corvanite.demo.v1.FailRequest");
  if (!request) co_return std::unexpected(std::move(request).error());
  const std::int64_t asked = demo_read_integer_field(**request, "code");
  // A request without a code reads as 0, and both 0 and 17 fall back to 3. Success, code 0, can
  // therefore not be asked for, and the default message names the code really used.
  const std::int32_t code = asked >= 1 && asked <= 16 ? static_cast<std::int32_t>(asked) : kInvalidArgument;
  std::string message = demo_read_string_field(**request, "message");
  if (message.empty()) message = fmt::format("Failing on purpose with {}", grpc_code_name(code));
  co_return std::unexpected(DemoStatus{code, std::move(message), {{"x-demo-hint", "set code 1-16 in FailRequest"}}});
}

}  // namespace

DemoRequestStream::DemoRequestStream(std::shared_ptr<DemoGrpcExchange> exchange)
    : exchange_(std::move(exchange)), reader_(kDemoMaxRequestBytes, kDemoServerFrameTexts) {}

TaskGroup& DemoRequestStream::tasks() const { return exchange_->tasks(); }

asio::awaitable<std::optional<DemoStreamItem>> DemoRequestStream::next() {
  // Once the stream has ended or failed, later calls keep returning nothing and do not touch the
  // body again.
  if (done_) co_return std::nullopt;
  for (;;) {
    // Buffered bytes are tried before the body is read, since one piece may hold several messages
    // or only part of one. An empty frame means that more bytes are needed: feed adds the next
    // piece and the loop tries again.
    auto frame = reader_.next();
    if (!frame) {
      done_ = true;
      co_return DemoStatus{frame.error().code, std::move(frame.error().message), {}};
    }
    if (*frame) {
      auto payload = grpc_frame_payload(std::move(**frame), "", kDemoMaxRequestBytes, kDemoServerFrameTexts);
      if (!payload) {
        done_ = true;
        co_return DemoStatus{payload.error().code, std::move(payload.error().message), {}};
      }
      co_return DemoStreamItem(std::move(*payload));
    }
    auto piece = co_await exchange_->read_body();
    if (!piece) {
      done_ = true;
      // After a reset there is nobody to answer, so no error is made. On a normal end, finish
      // reports a message that was cut off in the middle.
      if (exchange_->gone()) co_return std::nullopt;
      if (auto end = reader_.finish(); !end) co_return DemoStatus{end.error().code, end.error().message, {}};
      co_return std::nullopt;
    }
    reader_.feed(*piece);
  }
}

// Waits while the queue is full, which holds a fast producer to the client's pace. The state is
// checked again after each wake-up, because closing the receiving side wakes the sender too. False
// means that the item was dropped and the producer should stop.
asio::awaitable<bool> DemoReplyQueue::send(DemoStreamItem item) {
  while (!receiving_closed_ && items_.size() >= kDemoReplyQueueSize) co_await not_full_.wait();
  if (receiving_closed_ || sending_closed_) co_return false;
  items_.push_back(std::move(item));
  not_empty_.notify();
  co_return true;
}

// Items already queued stay and are still delivered; the wake-up lets a reader waiting on an empty
// queue see the end.
void DemoReplyQueue::close_sending() {
  sending_closed_ = true;
  not_empty_.notify();
}

// The order of the checks matters. A closed receiving side wins over everything, and queued items
// come before the closed sending side: with two items left after close_sending, the reader gets
// both and then the end.
asio::awaitable<std::optional<DemoStreamItem>> DemoReplyQueue::next() {
  for (;;) {
    if (receiving_closed_) co_return std::nullopt;
    if (!items_.empty()) {
      DemoStreamItem item = std::move(items_.front());
      items_.pop_front();
      not_full_.notify();
      co_return item;
    }
    if (sending_closed_) co_return std::nullopt;
    co_await not_empty_.wait();
  }
}

// Drops what is queued and wakes both sides, so a producer waiting for room gets false and a
// waiting reader gets the end. Calling it again does no harm, and the router may do so after a
// reset.
void DemoReplyQueue::close_receiving() {
  receiving_closed_ = true;
  items_.clear();
  not_full_.notify();
  not_empty_.notify();
}

asio::awaitable<DemoResponse> demo_grpc_handler(std::shared_ptr<const DemoDescriptorPool> demo, DemoMethod method,
                                                std::shared_ptr<DemoRequestStream> requests) {
  switch (method) {
    case DemoMethod::SayHello:
      co_return co_await say_hello(std::move(demo), *requests);
    case DemoMethod::LotsOfReplies: {
      auto request = co_await demo_read_request_message(*demo, *requests, "hello.HelloRequest");
      // The request is read before the task starts, so a bad one can still be answered with a
      // plain status instead of an open stream.
      if (!request) co_return std::unexpected(std::move(request).error());
      co_return co_await streamed(requests->tasks(), &demo_lots_of_replies_task, demo, demo_read_string_field(**request, "greeting"));
    }
    case DemoMethod::LotsOfGreetings:
      co_return co_await lots_of_greetings(std::move(demo), *requests);
    case DemoMethod::BidiHello:
      // The task gets its own share of the request stream, because it outlives this call; the
      // unary handlers can borrow a reference, as they are awaited here.
      co_return co_await streamed(requests->tasks(), &demo_bidi_hello_task, demo, requests);
    case DemoMethod::CreateOrder:
      co_return co_await create_order(std::move(demo), *requests);
    case DemoMethod::Fail:
      co_return co_await fail(std::move(demo), *requests);
    case DemoMethod::Countdown: {
      auto request = co_await demo_read_request_message(*demo, *requests, "corvanite.demo.v1.CountdownRequest");
      if (!request) co_return std::unexpected(std::move(request).error());
      // Out-of-range input is pulled to the nearest bound and not refused: a count of -3 becomes
      // 0, and 20,000 becomes 10,000.
      const std::int64_t count = std::clamp<std::int64_t>(demo_read_integer_field(**request, "count"), 0, 10'000);
      const std::int64_t interval =
          std::clamp<std::int64_t>(demo_read_integer_field(**request, "interval_ms"), 0, 60'000);
      co_return co_await streamed(requests->tasks(), &demo_countdown_task, demo, count, interval);
    }
  }
  // Reached only by an enum value that the switch does not name.
  co_return std::unexpected(DemoStatus{12, "unknown demo method", {}});
}

}  // namespace corvanite
