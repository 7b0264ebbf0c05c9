// The live connect on the real runtime, with a handshake that waits on a loopback socket
// for the peer's first byte: replacement by a newer connect, the timeout, closing the tab
// while connecting, a late end of a replaced session, and the command sender's answers.

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "core/engine.h"
#include "core/protocols/live/live_connect.h"
#include "core/runtime/runtime.h"
#include "tests/support/poll_until.h"

namespace corvanite {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

//! A loopback peer that accepts every connection, says nothing until told to, and counts
//! the connections its clients closed.
class SilentPeer {
 public:
  // Port 0 lets the system pick a free port. It is read back here, before the thread starts, so
  // port() can return it without a lock.
  SilentPeer() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    port_ = acceptor_.local_endpoint().port();
    // Spawned before the thread starts: io_.run() returns at once when it has no work, and the
    // pending accept is what keeps it running.
    asio::co_spawn(io_, accept_loop(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~SilentPeer() {
    // The accept loop never runs out of work by itself, so run() has to be stopped before the join
    // can return.
    io_.stop();
    thread_.join();
  }

  std::uint16_t port() const { return port_; }
  int accepted() const { return accepted_.load(); }
  int closed_by_client() const { return closed_.load(); }

  //! Sends one byte on every open connection: their handshakes finish.
  void answer() {
    // sockets_ has no lock. It is touched only on the peer's own thread, so the write is posted
    // there instead of being started by the test. Only connections accepted by then get the byte,
    // which is why the tests wait for accepted() before they call answer(). A second call writes
    // again to older connections; errors are ignored.
    asio::post(io_, [this] {
      for (auto& socket : sockets_) {
        if (socket->is_open()) asio::async_write(*socket, asio::buffer("!", 1), [](auto, auto) {});
      }
    });
  }

 private:
  asio::awaitable<void> accept_loop() {
    for (;;) {
      // as_tuple hands the error back as a value instead of throwing, so a failed accept simply
      // ends the loop.
      auto [ec, socket] = co_await acceptor_.async_accept(asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      auto shared = std::make_shared<tcp::socket>(std::move(socket));
      sockets_.push_back(shared);
      ++accepted_;
      asio::co_spawn(io_, watch(shared), asio::detached);
    }
  }
  // The clients in these tests never write, so this read finishes only when the client's side goes
  // away. Each connection is therefore counted at most once.
  asio::awaitable<void> watch(std::shared_ptr<tcp::socket> socket) {
    char byte;
    auto [ec, n] = co_await asio::async_read(*socket, asio::buffer(&byte, 1), asio::as_tuple(asio::use_awaitable));
    // A close can show up as either error: a socket closed with unread bytes in it may reset the
    // connection instead of ending it in order.
    if (ec == asio::error::eof || ec == asio::error::connection_reset) ++closed_;
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::vector<std::shared_ptr<tcp::socket>> sockets_;
  std::atomic<int> accepted_{0};
  std::atomic<int> closed_{0};
  std::thread thread_;
};

// Holds a socket, so it can only be moved. It passes from the handshake through live_connect into
// the session coroutine.
struct Session {
  tcp::socket socket;
};
struct TestCommand {
  std::string text;
};

//! Connects to the peer and waits for its first byte.
asio::awaitable<Result<LiveHandshake<Session>>> wait_for_first_byte(std::uint16_t port) {
  // The socket lives in the coroutine's frame. When the handshake is dropped halfway, destroying
  // the frame closes the socket, and SilentPeer counts that close.
  tcp::socket socket(co_await asio::this_coro::executor);
  auto [connect_error] = co_await socket.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port),
                                                       asio::as_tuple(asio::use_awaitable));
  if (connect_error) co_return make_error(CoreErrorKind::NetworkError, "connect: " + connect_error.message());
  char byte;
  auto [read_error, n] = co_await asio::async_read(socket, asio::buffer(&byte, 1), asio::as_tuple(asio::use_awaitable));
  // Any read error takes this path, not just a hang-up. The cancel and timeout tests expect other
  // texts, so those have to come from live_connect and not from here.
  if (read_error) co_return make_error(CoreErrorKind::NetworkError, "The peer hung up");
  LiveConnectInfo info;
  // Only the address is filled in here. The session_id and connection_id that the tests check are
  // added by live_connect.
  info.remote_addr = "127.0.0.1:" + std::to_string(port);
  co_return LiveHandshake<Session>{Session{std::move(socket)}, std::move(info)};
}

//! What the sessions of a test did.
struct SessionLog {
  // Guards commands only. ended is atomic and can be polled without the lock; linger is plain, so
  // a test sets it before it starts a connect.
  std::mutex mutex;
  std::vector<std::string> commands;
  std::atomic<int> ended{0};
  std::chrono::milliseconds linger{0};  //!< how long a session takes to end after its queue closes
};

// Each session shares the log through the lambda's copy of the pointer, so the log survives a
// session that is still running when the fixture lets go of it. The coroutine reads log through
// the lambda object, not from its own frame, so that object has to live as long as the session
// runs.
auto session_loop(std::shared_ptr<SessionLog> log) {
  return [log](Session session, LiveReceiver<TestCommand> commands) -> asio::awaitable<void> {
    // receive() gives an empty value once the queue has ended, and that is how a session learns it
    // should stop. The lock below is released at the end of each round, so it is never held across
    // a co_await.
    while (auto command = co_await commands.receive()) {
      std::lock_guard lock(log->mutex);
      log->commands.push_back(command->text);
    }
    if (log->linger.count() > 0) co_await live_sleep(log->linger);
    session.socket.close();
    // Counted last, after the linger and the close, so ended == 1 means the session body has done
    // all its work.
    ++log->ended;
  };
}

class LiveConnectTest : public ::testing::Test {
 protected:
  // Starts a connect for "tab-1" and returns at once; the result arrives through the future. The
  // handshake always goes to the peer's port, so url matters only for the texts live_connect
  // builds. A timeout_ms of 0 means no limit.
  std::future<Result<LiveConnectInfo>> connect(const LiveSessionRegistry& registry, std::uint32_t timeout_ms,
                                               std::string url = "ws://127.0.0.1/live") {
    return asio::co_spawn(runtime.executor(),
                          live_connect<Session, TestCommand>(runtime, registry, "tab-1", std::move(url), timeout_ms,
                                                             wait_for_first_byte(peer.port()), session_loop(log)),
                          asio::use_future);
  }

  //! Polls (bounded) until `done` holds.
  template <class F>
  bool eventually(F done) {
    return corvanite::testing::poll_until(std::move(done), std::chrono::seconds(5));
  }

  // Turns a connect that hangs into an ordinary error, so the test fails with a message instead of
  // blocking forever. get() empties the future, so each future can be waited for only once.
  static Result<LiveConnectInfo> wait(std::future<Result<LiveConnectInfo>>& f) {
    if (f.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      return make_error(CoreErrorKind::Internal, "the connect did not end");
    }
    return f.get();
  }

  // Members are destroyed in reverse order, so the peer outlives the runtime and is still there
  // while the runtime's sockets close.
  SilentPeer peer;
  Runtime runtime{2, 1};
  // The label ends up in error texts; the command sender test expects "The Socket.IO connection is
  // closed".
  LiveSessionRegistry registry{.label = "Socket.IO"};
  std::shared_ptr<SessionLog> log = std::make_shared<SessionLog>();
};

TEST_F(LiveConnectTest, ASecondConnectCancelsTheFirst) {
  auto first = connect(registry, 0);
  // The accept shows that the first attempt is really inside its handshake. Without this wait the
  // second connect could overtake it before any socket existed.
  ASSERT_TRUE(eventually([&] { return peer.accepted() == 1; }));
  EXPECT_EQ(live_session_state(registry, "tab-1"), "connecting");
  auto second = connect(registry, 0);
  auto cancelled = wait(first);
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error(), (CoreError{CoreErrorKind::Cancelled, "Connection attempt cancelled"}));
  EXPECT_TRUE(eventually([&] { return peer.closed_by_client() == 1; }));  // the first socket was closed
  // The cleanup of the cancelled attempt must leave the registry entry alone, because it now
  // belongs to the second attempt.
  EXPECT_EQ(live_session_state(registry, "tab-1"), "connecting");

  ASSERT_TRUE(eventually([&] { return peer.accepted() == 2; }));
  peer.answer();
  auto info = wait(second);
  ASSERT_TRUE(info.has_value()) << info.error().message;
  EXPECT_EQ(info->session_id, "tab-1");
  // Attempts are numbered, not successes: the cancelled one used up 1, so this one is 2.
  EXPECT_EQ(info->connection_id, "2");
  EXPECT_EQ(live_session_state(registry, "tab-1"), "connected");

  ASSERT_TRUE(send_live_command(registry, "tab-1", TestCommand{"hello"}).has_value());
  EXPECT_TRUE(eventually([&] {
    std::lock_guard lock(log->mutex);
    return log->commands == std::vector<std::string>{"hello"};
  }));
}

TEST_F(LiveConnectTest, ATimeoutEndsTheHandshake) {
  // Port 9 appears only in the expected message. The handshake still reaches the silent peer, so
  // what runs out is the wait for the first byte and not the TCP connect.
  auto timed_out = connect(registry, 200, "ws://127.0.0.1:9/live");
  const auto started = std::chrono::steady_clock::now();
  auto result = wait(timed_out);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            (CoreError{CoreErrorKind::NetworkError, "Timed out after 200 ms connecting to ws://127.0.0.1:9/live"}));
  // The clock starts just after the connect was spawned, so the measured time may fall a little
  // short of 200 ms. The bound of 150 leaves 50 ms for that.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(150));
  EXPECT_EQ(live_session_state(registry, "tab-1"), std::nullopt);
  EXPECT_TRUE(eventually([&] { return peer.closed_by_client() == 1; }));
}

TEST_F(LiveConnectTest, ZeroNeverTimesOut) {
  auto slow = connect(registry, 0);
  ASSERT_TRUE(eventually([&] { return peer.accepted() == 1; }));
  // A status of timeout means the future is still pending after 400 ms, twice the limit that ended
  // the handshake in the previous test.
  EXPECT_EQ(slow.wait_for(std::chrono::milliseconds(400)), std::future_status::timeout);
  peer.answer();
  auto info = wait(slow);
  ASSERT_TRUE(info.has_value()) << info.error().message;
  EXPECT_EQ(info->connection_id, "1");
}

TEST_F(LiveConnectTest, ClosingTheTabWhileConnectingLeavesNothing) {
  CoreEngine engine;
  // The test sets only the registries; the connect itself runs on the fixture's runtime.
  engine.live = std::make_shared<LiveSessions>();
  auto pending = connect(engine.live->graphql, 0);
  ASSERT_TRUE(eventually([&] { return peer.accepted() == 1; }));
  ASSERT_TRUE(live_close_tab(engine, "tab-1").has_value());
  auto result = wait(pending);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), (CoreError{CoreErrorKind::Cancelled, "Connection attempt cancelled"}));
  // Closing a tab names no protocol, so all three registries are checked, not just the one that
  // was connecting.
  for (const auto* r : {&engine.live->mqtt, &engine.live->socketio, &engine.live->graphql}) {
    EXPECT_EQ(live_session_state(*r, "tab-1"), std::nullopt) << r->label;
  }
  EXPECT_TRUE(eventually([&] { return peer.closed_by_client() == 1; }));
  // A tab without sessions is no error.
  EXPECT_TRUE(live_close_tab(engine, "tab-2").has_value());
}

TEST_F(LiveConnectTest, ClosingAConnectedTabEndsItsSession) {
  CoreEngine engine;
  engine.live = std::make_shared<LiveSessions>();
  auto pending = connect(engine.live->mqtt, 0);
  ASSERT_TRUE(eventually([&] { return peer.accepted() == 1; }));
  peer.answer();
  ASSERT_TRUE(wait(pending).has_value());
  ASSERT_TRUE(live_close_tab(engine, "tab-1").has_value());
  // Polled because the session ends on a runtime thread: closing the tab ends its queue, receive()
  // returns empty, and only then does the loop run to its end.
  EXPECT_TRUE(eventually([&] { return log->ended == 1; }));
  EXPECT_EQ(live_session_state(engine.live->mqtt, "tab-1"), std::nullopt);
}

TEST_F(LiveConnectTest, AnOldSessionEndingLateKeepsTheNewHandle) {
  // Set before the first connect, since the session reads this field from a runtime thread without
  // a lock.
  log->linger = std::chrono::milliseconds(300);
  auto first = connect(registry, 0);
  ASSERT_TRUE(eventually([&] { return peer.accepted() == 1; }));
  peer.answer();
  ASSERT_TRUE(wait(first).has_value());

  auto second = connect(registry, 0);  // ends the first session, which takes 300 ms to go
  ASSERT_TRUE(eventually([&] { return peer.accepted() == 2; }));
  peer.answer();
  auto info = wait(second);
  ASSERT_TRUE(info.has_value()) << info.error().message;
  // The second connect is already complete while the first session still sleeps, so a replacement
  // does not wait for the old session to finish.
  EXPECT_EQ(log->ended, 0);
  ASSERT_TRUE(eventually([&] { return log->ended == 1; }));
  // The old session has now ended under the same tab id. Its cleanup must not remove the newer
  // handle, or the tab would lose a working connection.
  EXPECT_EQ(live_session_state(registry, "tab-1"), "connected");
  EXPECT_TRUE(send_live_command(registry, "tab-1", TestCommand{"still here"}).has_value());
}

TEST_F(LiveConnectTest, ConcurrentCommandsReachASessionThatStaysOnOneThread) {
  // The handshake and every step of the session run on the one thread of their lane,
  // however many threads hand commands to it.
  struct Threads {
    std::mutex mutex;
    std::vector<std::thread::id> seen;  //!< the handshake's, then one per command
    std::vector<std::string> commands;
  };
  auto threads = std::make_shared<Threads>();
  // threads is a parameter so that the coroutine's frame holds its own copy; a capture would live
  // only in the lambda object.
  auto handshake = [](std::uint16_t port, std::shared_ptr<Threads> threads) -> asio::awaitable<Result<LiveHandshake<Session>>> {
    auto connected = co_await wait_for_first_byte(port);
    {
      std::lock_guard lock(threads->mutex);
      // Recorded after the co_await, so this is the thread that resumed the handshake, not the one
      // that started it.
      threads->seen.push_back(std::this_thread::get_id());
    }
    co_return connected;
  };
  auto session = [threads](Session session, LiveReceiver<TestCommand> commands) -> asio::awaitable<void> {
    while (auto command = co_await commands.receive()) {
      std::lock_guard lock(threads->mutex);
      threads->seen.push_back(std::this_thread::get_id());
      threads->commands.push_back(command->text);
    }
    session.socket.close();
  };
  // Spelled out because connect() is tied to wait_for_first_byte and session_loop, and this test
  // needs its own versions that record threads.
  auto pending = asio::co_spawn(runtime.executor(),
                                live_connect<Session, TestCommand>(runtime, registry, "tab-1", "ws://127.0.0.1/live", 0,
                                                                   handshake(peer.port(), threads), session),
                                asio::use_future);
  ASSERT_TRUE(eventually([&] { return peer.accepted() == 1; }));
  peer.answer();
  ASSERT_TRUE(wait(pending).has_value());

  constexpr int kSenders = 3;
  constexpr int kPerSender = 200;
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    // s is captured by value because the loop changes it while the threads run; everything else
    // outlives them, as they are joined below.
    senders.emplace_back([&, s] {
      for (int i = 0; i < kPerSender; ++i) {
        EXPECT_TRUE(
            send_live_command(registry, "tab-1", TestCommand{std::to_string(s) + ":" + std::to_string(i)}).has_value());
      }
    });
  }
  for (auto& sender : senders) sender.join();
  // A successful send only means the command was queued. The 3 * 200 = 600 commands are drained
  // later by the session, so the count is polled.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(threads->mutex);
    return threads->commands.size() == static_cast<std::size_t>(kSenders * kPerSender);
  }));
  std::lock_guard lock(threads->mutex);
  // 601 entries are compared: one from the handshake and one for each command.
  for (const auto& id : threads->seen) EXPECT_EQ(id, threads->seen.front());
  EXPECT_NE(threads->seen.front(), std::this_thread::get_id());
  // Each sender's commands arrive in the order it sent them.
  std::vector<int> next(kSenders, 0);
  for (const auto& text : threads->commands) {
    // Reads the sender from a single digit, which holds as long as kSenders is at most 10.
    const int s = text[0] - '0';
    // next holds the number expected from each sender. After "1:0" it is {0, 1, 0}, so "0:0" and
    // "1:1" are both fine next, while "1:2" would fail. Commands of different senders may mix
    // freely.
    EXPECT_EQ(text, std::to_string(s) + ":" + std::to_string(next[static_cast<std::size_t>(s)]++));
  }
}

TEST_F(LiveConnectTest, HandshakeFailuresPassThroughAndLeaveNothing) {
  // The peer hangs up: the handshake's own error comes back unchanged.
  auto refused = asio::co_spawn(
      runtime.executor(),
      live_connect<Session, TestCommand>(
          runtime, registry, "tab-1", "ws://x", 0,
          []() -> asio::awaitable<Result<LiveHandshake<Session>>> {
            co_return make_error(CoreErrorKind::TlsError, "certificate has expired");
          }(),
          session_loop(log)),
      asio::use_future);
  auto error = wait(refused);
  ASSERT_FALSE(error.has_value());
  EXPECT_EQ(error.error(), (CoreError{CoreErrorKind::TlsError, "certificate has expired"}));
  EXPECT_EQ(live_session_state(registry, "tab-1"), std::nullopt);

  auto thrown = asio::co_spawn(
      runtime.executor(),
      live_connect<Session, TestCommand>(
          runtime, registry, "tab-1", "ws://x", 0,
          []() -> asio::awaitable<Result<LiveHandshake<Session>>> {
            throw std::runtime_error("boom");
            // Never reached, but it makes the lambda a coroutine. Without it the throw would
            // happen right at the call, on the test's thread, and never pass through live_connect.
            co_return make_error(CoreErrorKind::Internal, "unreachable");
          }(),
          session_loop(log)),
      asio::use_future);
  auto panicked = wait(thrown);
  ASSERT_FALSE(panicked.has_value());
  // An exception from the handshake becomes an Internal error with its what() text at the end, and
  // the tab's entry is removed just as after a returned error.
  EXPECT_EQ(panicked.error(), (CoreError{CoreErrorKind::Internal, "Connect task failed: boom"}));
  EXPECT_EQ(live_session_state(registry, "tab-1"), std::nullopt);
}

TEST_F(LiveConnectTest, TheCommandSenderNamesTheSessionState) {
  EXPECT_EQ(send_live_command(registry, "tab-1", TestCommand{}).error(),
            (CoreError{CoreErrorKind::InvalidConfig, "Not connected. Click Connect first."}));
  auto pending = connect(registry, 0);
  ASSERT_TRUE(eventually([&] { return peer.accepted() == 1; }));
  EXPECT_EQ(send_live_command(registry, "tab-1", TestCommand{}).error(),
            (CoreError{CoreErrorKind::InvalidConfig, "Still connecting; wait for the connection to open"}));
  peer.answer();
  ASSERT_TRUE(wait(pending).has_value());

  // A session that has stopped reading while its handle is still registered.
  auto waker = std::make_shared<LiveWaker>(runtime.executor());
  auto [sender, receiver] = make_live_queue<TestCommand>(waker);
  {
    // A structured binding cannot be reset, so the receiver is moved into a block and destroyed at
    // its end. The sender stays alive with nobody left to read.
    auto stopped = std::move(receiver);
  }
  {
    // The handle is put in by hand, under the registry's mutex, because a session ending in the
    // normal way would also take its handle out.
    std::lock_guard lock(registry.shared->mutex);
    registry.shared->sessions["tab-2"] = LiveSessionHandle{
        99, LiveSessionHandle::Connected{std::make_shared<LiveSender<TestCommand>>(sender), live_command_type<TestCommand>()}};
  }
  EXPECT_EQ(send_live_command(registry, "tab-2", TestCommand{}).error(),
            (CoreError{CoreErrorKind::NetworkError, "The Socket.IO connection is closed"}));
}

// Both queues share one waker. busy holds 0 to 9 and quiet holds 100; the turns give 0 from busy,
// 100 from quiet, then 1 and 2 from busy because quiet is empty. A busy queue therefore cannot
// starve a quiet one.
TEST(LiveQueueTest, FirstReadyServesEverySourceInTurn) {
  Runtime runtime{1, 1};
  auto waker = std::make_shared<LiveWaker>(runtime.executor());
  auto [busy_sender, busy] = make_live_queue<int>(waker);
  auto [quiet_sender, quiet] = make_live_queue<int>(waker);
  for (int i = 0; i < 10; ++i) busy_sender.send(i);
  quiet_sender.send(100);
  auto order = asio::co_spawn(
      runtime.executor(),
      [&]() -> asio::awaitable<std::vector<int>> {
        // Kept outside the loop because it carries the turn from one call to the next.
        FairCursor cursor;
        std::vector<int> served;
        for (int i = 0; i < 4; ++i) {
          auto which = co_await first_ready(*waker, cursor, busy, quiet);
          if (!which) break;
          // The index follows the argument order: 0 is busy, 1 is quiet. Reading without a check
          // works because both senders are still alive; a queue that has ended also counts as
          // ready but has no item to give.
          served.push_back(*which == 0 ? *busy.try_receive() : *quiet.try_receive());
        }
        co_return served;
      },
      asio::use_future);
  ASSERT_EQ(order.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(order.get(), (std::vector<int>{0, 100, 1, 2}));

  // A queue whose senders are all gone is ready, and reads as ended.
  {
    // Destroys the only sender at the end of the block. Its single item, 100, was read above, so
    // the queue is both empty and ended.
    auto gone = std::move(quiet_sender);
  }
  auto ended = asio::co_spawn(runtime.executor(), quiet.receive(), asio::use_future);
  ASSERT_EQ(ended.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(ended.get().has_value());
  runtime.shutdown();
}

// Reads its queue until it ends, holding a sender of another reader's queue meanwhile.
asio::awaitable<void> read_holding(LiveReceiver<int> receiver, [[maybe_unused]] LiveSender<int> held) {
  for (;;) {
    const std::optional<int> item = co_await receiver.receive();
    if (!item) co_return;
  }
}

TEST(LiveQueueTest, ReadersAbandonedAtShutdownMayDropEachOthersSenders) {
  // Two readers wait, each holding the other's sender (as a demo broker's connections hold
  // the shared client table). The context abandons both waits as it goes; whichever frame
  // goes first drops the sender of a reader whose wait was already taken off its channel.
  asio::io_context io;
  auto first_waker = std::make_shared<LiveWaker>(io.get_executor());
  auto second_waker = std::make_shared<LiveWaker>(io.get_executor());
  auto [first_sender, first] = make_live_queue<int>(first_waker);
  auto [second_sender, second] = make_live_queue<int>(second_waker);
  // The senders are crossed: each reader keeps the other's queue open, so neither loop can end by
  // itself.
  asio::co_spawn(io, read_holding(std::move(first), std::move(second_sender)), asio::detached);
  asio::co_spawn(io, read_holding(std::move(second), std::move(first_sender)), asio::detached);
  first_waker.reset();
  second_waker.reset();
  // poll() runs what is ready and returns without blocking. There is no check after it: the test
  // passes if destroying io tears down both frames without a crash.
  EXPECT_GT(io.poll(), 0u);  // both readers now wait; the context's end abandons them
}

}  // namespace
}  // namespace corvanite
