#pragma once
// The application's asynchronous runtime: one multi-threaded io_context for network
// work and coroutines, single-threaded send lanes for HTTP sends, and a pool of blocking
// workers for disk and CPU-heavy work (spawn_blocking, core/runtime/blocking.h).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include "core/runtime/shutdown_stops.h"

namespace corvanite {

class BlockingLane;

class Runtime {
 public:
  enum class Threads { Now, OnStart };

  //! 0 threads means one per core (io threads: one per core the process may run on, and
  //! at least 2). With Threads::OnStart no thread exists until start(): work posted before
  //! then waits in the queues.
  explicit Runtime(std::size_t io_threads = 0, std::size_t blocking_threads = 0, Threads threads = Threads::Now);
  //! A shared runtime that may lose its last reference anywhere: work running on the
  //! runtime's own threads often holds a reference (an engine's copy in a job or a
  //! coroutine), and a thread cannot wait for itself. Dropped on one of them, the runtime
  //! shuts down on a thread of its own instead.
  static std::shared_ptr<Runtime> make_shared(std::size_t io_threads = 0, std::size_t blocking_threads = 0,
                                              Threads threads = Threads::Now);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::io_context& io() { return io_; }
  //! The io_context for the next send or live session (a WebSocket, MQTT or other live
  //! connection, a gRPC call). Each lane is run by one thread of its own: the socket
  //! events of a send and the code they resume stay on that thread, where the shared
  //! context hands every event to another of its threads. Lanes are taken in turn, so
  //! concurrent sends and sessions spread over them.
  boost::asio::io_context& send_lane();
  //! The lane `caller` runs on when it runs on one (a send made from a lane stays on its
  //! thread), else the next lane in turn.
  boost::asio::io_context& send_lane(const boost::asio::any_io_executor& caller);
  boost::asio::io_context::executor_type executor() { return io_.get_executor(); }
  boost::asio::thread_pool& blocking_pool() { return blocking_; }
  //! The lane of the blocking pool for reading request body files: it never holds every
  //! worker, so a stalled file system cannot freeze the database and history work.
  BlockingLane& body_file_reads() { return *body_file_reads_; }
  //! The lane for checked file reads (core/runtime/file_reads.h). Its workers are a few
  //! of their own, so that a blocking worker may wait on it: a read stalled in a hung
  //! file system holds one of them, never a worker of the pool.
  BlockingLane& file_reads() { return *file_reads_; }
  //! How long one checked file read may take before its caller gives up on it.
  std::chrono::milliseconds file_read_timeout() const { return file_read_timeout_.load(); }
  void set_file_read_timeout(std::chrono::milliseconds timeout) { file_read_timeout_.store(timeout); }

  //! Starts the io threads and the blocking workers unless they are started already or the
  //! runtime is shut down; returns at once (a helper thread creates them).
  void start();

  //! Adds work that needs the threads: shutdown() runs it first, on its caller's thread and
  //! in the order added, before it stops them. Sessions ending there can still say goodbye
  //! to their peers and be waited for; once the threads are stopped, nothing they wait
  //! for would ever run. Work added once shutdown() has begun is never run.
  void before_shutdown(std::move_only_function<void()> work);

  //! Calls `stop` as shutdown() begins, before anything is waited for (at once when it has
  //! begun), unless the returned handle has been dropped: for blocking work that may run
  //! for seconds but can be told to end, such as a script phase, for which the blocking
  //! workers would otherwise be waited.
  [[nodiscard]] ShutdownStop stop_on_shutdown(std::function<void()> stop) { return stops_->add(std::move(stop)); }

  //! Calls the stops of stop_on_shutdown, runs the before_shutdown work, then stops the io
  //! threads and the pool and waits for them; idempotent. Called from outside the
  //! runtime's threads.
  void shutdown();

  //! Whether the calling thread is one of this runtime's io, lane or blocking threads.
  bool runs_on_this_thread() const;
  //! Whether the calling thread is one of the workers of file_reads().
  bool runs_on_file_reader() const;
  //! Whether start() has been called: before it, work posted to the lanes and pools waits.
  bool started() const { return started_.load(); }
  //! Whether shutdown() has begun: work posted to the lanes and pools from then on may
  //! never run.
  bool shut_down() const { return stopped_.load(); }
  std::size_t io_thread_count() const { return io_thread_count_; }

 private:
  void start_threads();

  using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

  std::size_t io_thread_count_;
  std::size_t blocking_thread_count_;

  boost::asio::io_context io_;
  WorkGuard work_;
  //! Declared after `io_`, so that they end before it: a send's work may still name
  //! the shared context's services while it unwinds. Work on the shared context may hold
  //! a lane's plain executor (never a strand of it: a strand outliving its lane would
  //! reach into the lane's ended services).
  std::vector<std::unique_ptr<boost::asio::io_context>> lanes_;
  std::vector<WorkGuard> lane_work_;
  std::atomic<std::size_t> next_lane_{0};
  //! Made without threads of its own: the blocking workers attach to it.
  boost::asio::thread_pool blocking_;
  std::unique_ptr<BlockingLane> body_file_reads_;
  //! Made without threads of their own too; kFileReaders workers attach to it.
  boost::asio::thread_pool file_readers_;
  std::unique_ptr<BlockingLane> file_reads_;
  std::atomic<std::chrono::milliseconds> file_read_timeout_;
  //! Creates the io threads and the blocking workers, so that the constructor returns
  //! without waiting for a dozen thread creations; work posted before they run waits in
  //! the queues. Joined first on shutdown, after which the lists below are complete.
  std::thread starter_;
  std::vector<std::thread> io_threads_;
  std::vector<std::thread> lane_threads_;
  std::vector<std::thread> blocking_threads_;
  std::vector<std::thread> file_reader_threads_;
  std::shared_ptr<ShutdownStops> stops_ = std::make_shared<ShutdownStops>();
  std::mutex before_shutdown_mutex_;
  std::vector<std::move_only_function<void()>> before_shutdown_;
  bool shutting_down_ = false;  //!< guarded by before_shutdown_mutex_
  std::atomic<bool> stopped_{false};
  std::atomic<bool> started_{false};
};

}  // namespace corvanite
