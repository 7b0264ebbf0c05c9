#pragma once
// A command body out of a blocking core function. `on_blocking_pool<&f>` is a coroutine
// with f's parameters after its injected state (the engine, or the collections with or
// without the store before them), then that state and, for the collections, the runtime
// last: the wrapper frame's order. It runs f on the blocking pool with its own copies of
// the arguments, so no io thread waits on files, the keychain or the database.
//
// `writes_on_blocking_pool<&f>` is the same for a body that writes to the database (the
// engine or the store before its other parameters). A try that meets the database held
// by another program fails at once instead of waiting out the busy timeout there
// (NoBusyWait), and is tried again after a pause that holds no thread, until one busy
// timeout has passed since the first try: the connection's lock, and so every reader, and
// a blocking worker, and so every CPU-bound command, are held only for a try, never for
// the wait. The body must leave nothing half-done when its write fails so (it runs again
// with the same arguments); the caller gets the last try's outcome.

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <sqlite3.h>

#include "core/engine.h"
#include "core/runtime/blocking.h"
#include "core/storage/database.h"
#include "core/storage/store_retry.h"

namespace corvanite::desktop {

namespace blocking_detail {

//! What the body keeps of an argument: a text view becomes the text itself.
template <class T>
using Owned = std::conditional_t<std::is_same_v<std::remove_cvref_t<T>, std::string_view>, std::string,
                                 std::remove_cvref_t<T>>;

//! The pause between two tries of a write that met the database held: short, so that a
//! command answers soon after the holder lets go.
inline constexpr std::chrono::milliseconds kHeldWritePause{50};

//! Whether a try failed because another connection holds the database.
inline bool met_database_held(const CoreError& error) noexcept {
  const int code = error.storage_code & 0xff;
  return error.kind == CoreErrorKind::StorageError && (code == SQLITE_BUSY || code == SQLITE_LOCKED);
}

//! Tries `write` on the blocking pool, each try without a busy wait, until it passes,
//! fails otherwise, or one busy timeout of `db` has passed since the first try.
template <class Write>
boost::asio::awaitable<std::invoke_result_t<Write&>> write_while_held(Runtime& runtime, DbHandle& db, Write write) {
  using R = std::invoke_result_t<Write&>;
  const auto deadline = std::chrono::steady_clock::now() + db.busy_timeout();
  for (;;) {
    auto one_try = [&write]() -> R {
      const NoBusyWait no_wait;
      return write();
    };
    auto trying = spawn_blocking(blocking_pool(runtime), std::move(one_try));  // named: see spawn_blocking
    R outcome = co_await std::move(trying);
    const auto now = std::chrono::steady_clock::now();
    if (outcome || !met_database_held(outcome.error()) || now >= deadline) co_return outcome;
    // A zero wait that answers false: the engine stops, and no wait for the database goes on.
    if (!db.pause_while_held(std::chrono::milliseconds(0))) co_return outcome;
    const auto pause =
        std::min<std::chrono::milliseconds>(kHeldWritePause,
                                            std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
    if (!co_await pause_before_next_try(pause)) co_return outcome;
  }
}

template <auto Fn, class Signature = decltype(Fn)>
struct Body;

template <auto Fn, class Signature = decltype(Fn)>
struct WriteBody;

//! A write of the engine or one of the contexts it is made of.
template <auto Fn, class R, class Context, class... A>
  requires std::is_base_of_v<Context, CoreEngine>
struct WriteBody<Fn, R (*)(const Context&, A...)> {
  static boost::asio::awaitable<R> run(Owned<A>... args, const Context& engine) {
    const Context* e = &engine;
    auto write = [e, ... args = std::move(args)]() -> R { return Fn(*e, args...); };
    co_return co_await write_while_held(*engine.runtime, *engine.storage.db, std::move(write));
  }
};

//! A write of the workspace store.
template <auto Fn, class R, class... A>
struct WriteBody<Fn, R (*)(const Storage&, A...)> {
  static boost::asio::awaitable<R> run(Owned<A>... args, const Storage& storage, Runtime& runtime) {
    const Storage* s = &storage;
    auto write = [s, ... args = std::move(args)]() -> R { return Fn(*s, args...); };
    co_return co_await write_while_held(runtime, *storage.db, std::move(write));
  }
};

//! The engine or one of the contexts it is made of (SendContext and those built on it).
template <auto Fn, class R, class Context, class... A>
  requires std::is_base_of_v<Context, CoreEngine>
struct Body<Fn, R (*)(const Context&, A...)> {
  static boost::asio::awaitable<R> run(Owned<A>... args, const Context& engine) {
    const Context* e = &engine;
    auto work = [e, ... args = std::move(args)]() mutable -> R { return Fn(*e, std::move(args)...); };
    co_return co_await spawn_blocking(blocking_pool(*engine.runtime), std::move(work));
  }
};

template <auto Fn, class R, class... A>
struct Body<Fn, R (*)(CollectionStore&, A...)> {
  static boost::asio::awaitable<R> run(Owned<A>... args, CollectionStore& store, Runtime& runtime) {
    CollectionStore* c = &store;
    auto work = [c, ... args = std::move(args)]() mutable -> R { return Fn(*c, std::move(args)...); };
    co_return co_await spawn_blocking(blocking_pool(runtime), std::move(work));
  }
};

template <auto Fn, class R, class... A>
struct Body<Fn, R (*)(const Storage&, CollectionStore&, A...)> {
  static boost::asio::awaitable<R> run(Owned<A>... args, const Storage& storage, CollectionStore& store,
                                       Runtime& runtime) {
    const Storage* s = &storage;
    CollectionStore* c = &store;
    auto work = [s, c, ... args = std::move(args)]() mutable -> R { return Fn(*s, *c, std::move(args)...); };
    co_return co_await spawn_blocking(blocking_pool(runtime), std::move(work));
  }
};

}  // namespace blocking_detail

template <auto Fn>
inline constexpr auto on_blocking_pool = &blocking_detail::Body<Fn>::run;

template <auto Fn>
inline constexpr auto writes_on_blocking_pool = &blocking_detail::WriteBody<Fn>::run;

}  // namespace corvanite::desktop
