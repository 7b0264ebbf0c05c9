#pragma once
// The application's asynchronous runtime: one multi-threaded io_context for network
// work and coroutines, single-threaded send lanes for HTTP sends, and a pool of blocking
// workers for disk and CPU-heavy work (spawn_blocking, core/runtime/blocking.h).
//
// Every thread of the application is a row of kThreads below: what runs there, who owns
// it and how it stops. A new thread is a row there first; one that waits for work its
// owner hands it is a WorkerThread (core/util/worker_thread.h), never a fresh mutex,
// condition and join. A test reads the sources and fails on a file that makes a thread
// no row names.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include "core/runtime/shutdown_stops.h"

namespace corvanite {

class BlockingLane;

//! One thread, or one kind of thread, of the application.
struct ThreadRow {
  std::string_view name;
  //! The source that makes it (without .h/.cpp).
  std::string_view made_in;
  std::string_view runs;
  std::string_view owner;
  std::string_view stops;
};

inline constexpr ThreadRow kThreads[] = {
    {"io threads", "core/runtime/runtime",
     "the shared io_context: servers, live sessions, coroutines; one per usable core, at least 2", "Runtime",
     "shutdown(): the before_shutdown work first, then io_context::stop and a join"},
    {"send lanes", "core/runtime/runtime",
     "one io_context each, one thread each, half as many as the io threads: HTTP sends, flow runs, live sessions",
     "Runtime", "shutdown(): stopped with the io threads and joined"},
    {"blocking pool", "core/runtime/runtime",
     "spawn_blocking and post_blocking_job: SQLite, file I/O, large-body compression; one per core", "Runtime",
     "shutdown(): after the io threads; the pool is stopped and joined, queued jobs dropped"},
    {"body-file lane", "core/runtime/runtime",
     "reads of request body files; no thread of its own, at most half the blocking pool", "Runtime",
     "with the blocking pool"},
    {"file-read workers", "core/runtime/runtime",
     "checked file reads (file_reads.h) with a time-out; 4 of their own, so a blocking worker may wait on them",
     "Runtime", "shutdown(): last, stopped and joined"},
    {"runtime starter", "core/runtime/runtime",
     "makes the threads above, so that the constructor returns at once", "Runtime",
     "ends when they are made; joined first by shutdown()"},
    {"runtime release", "core/runtime/runtime",
     "the shutdown of a shared runtime whose last reference went on one of its own threads", "itself (detached)",
     "ends once the runtime is shut down and deleted"},
    {"database lane", "core/storage/db_lane",
     "the history's recordings that sends wait for, batched into one commit; the index step and pruning; "
     "the removal of body files a pruning or a clear left unnamed, under the database lock (a WorkerThread), "
     "started by the first post",
     "HistoryUpkeep::lane",
     "destructor: runs what is queued, drops delayed jobs, then ends and is joined; let go by one of its own "
     "jobs, it ends alone"},
    {"WAL checkpoint", "core/storage/wal_checkpoint",
     "checkpoints of the log past 1,000 pages, with a connection of its own (a WorkerThread)",
     "HistoryUpkeep::checkpointer", "destructor: a wanted checkpoint is dropped, a running one finished; joined"},
    {"deferred release", "core/util/deferred_release",
     "destructors of large evicted records (a WorkerThread), started by the first hand-over",
     "RecentExecutions::release_", "destructor: drops everything still handed over, then is joined"},
    {"SHA-256 of a body", "core/util/background_sha256",
     "the digest of one body while it is being read, one thread per body", "BackgroundSha256",
     "finish() joins; abandon() or the destructor stops it at its next step and joins"},
    {"prefault", "core/util/huge_pages", "faults in the pages of one large buffer ahead of its reader",
     "BackgroundPrefault", "destructor: stops at its next step and joins"},
    {"route-script workers", "core/mock/script/route_script_lane",
     "mock route scripts waiting on their script hosts; a few threads of one WorkerThread and a short queue, "
     "started by the first submission",
     "RouteScriptLane",
     "stop(): running and queued runs are told to stop, later ones refused; the destructor lets the queued ones "
     "end, then joins all"},
    {"script host spawner", "core/scripting/script_host_client",
     "forks the script host processes, which die with the thread that started them (a WorkerThread), started "
     "by the first spawn",
     "a static HostSpawner", "at process exit: queued spawns run, then joined"},
    {"file watcher", "core/platform/file_watcher", "inotify events of the watched collection folders",
     "CollectionStore::watcher", "destructor: woken through its eventfd, then joined"},
    {"reload coalescer", "core/storage/collections_fs/reload_coalescer",
     "collection reloads, one per burst of file changes (a WorkerThread), started by the first change",
     "CollectionStore::coalescer", "destructor: a waiting burst is dropped, a running reload finished; joined"},
    {"single-instance listener", "desktop/shell/single_instance",
     "the Unix socket on which a later start asks for the window", "InstanceLock",
     "destructor: woken through its pipe, then joined"},
    {"browser opener reaper", "desktop/bridge/call_router",
     "reaps the xdg-open children, looking every 200 ms while any runs (a WorkerThread), started by the first",
     "a static ChildReaper", "at process exit: children still running are left to init; joined"},
};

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
