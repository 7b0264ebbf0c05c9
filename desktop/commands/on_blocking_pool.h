#pragma once
// A command body out of a blocking core function. `on_blocking_pool<&f>` is a coroutine
// with f's parameters after its injected state (the engine, or the collections with or
// without the store before them), then that state and, for the collections, the runtime
// last: the wrapper frame's order. It runs f on the blocking pool with its own copies of
// the arguments, so no io thread waits on files, the keychain or the database.
//
// `writes_on_blocking_pool<&f, words>` is the same for a body that writes to the database (the
// engine, or the store, or the store and the collections, before its other parameters):
// it is tried as every write that may meet the database held by another program is
// (write_while_held, core/storage/store_retry.h), so that no lock, io thread or blocking
// worker is held for the wait, and it answers within one busy timeout. The body must
// leave nothing half-done when its write fails so (it runs again with the same
// arguments); the caller gets the last try's outcome. `writes_in_call_order<&f, key, words>`
// adds that the calls of one key (a record, or a family of records) land in the order
// they came (CallOrder, core/storage/record_locks.h). Each names what the command did not
// save when the database stayed held (`words`, such as "the flow was not saved"): its
// refusal reads the held error and then those words (held_refusal.h).

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "core/engine.h"
#include "core/runtime/blocking.h"
#include "core/storage/database.h"
#include "core/storage/held_refusal.h"
#include "core/storage/record_locks.h"
#include "core/storage/store_retry.h"

namespace corvanite::desktop {

namespace blocking_detail {

//! What the body keeps of an argument: a text view becomes the text itself.
template <class T>
using Owned = std::conditional_t<std::is_same_v<std::remove_cvref_t<T>, std::string_view>, std::string,
                                 std::remove_cvref_t<T>>;

//! The tries of a write body (see the top of this file); in call order when `order` names
//! a key. A database held to the end is refused with `not_saved`.
template <class Write>
boost::asio::awaitable<std::invoke_result_t<Write&>> write_on_pool(Runtime& runtime, std::shared_ptr<DbHandle> db,
                                                                   const char* order, const char* not_saved,
                                                                   Write write) {
  const HeldWriteTries tries = HeldWriteTries::answered_within(*db);
  if (order == nullptr) {
    auto tried = write_while_held(blocking_pool(runtime), db, tries, std::move(write));  // named: GCC 12
    co_return refused_while_held(co_await std::move(tried), not_saved);
  }
  auto tried = write_while_held_in_call_order(blocking_pool(runtime), db, tries, record_call_order().take(order),
                                              std::move(write));
  co_return refused_while_held(co_await std::move(tried), not_saved);
}

template <auto Fn, class Signature = decltype(Fn)>
struct Body;

template <auto Fn, const char* Order, const char* NotSaved, class Signature = decltype(Fn)>
struct WriteBody;

//! A write of the engine or one of the contexts it is made of.
template <auto Fn, const char* Order, const char* NotSaved, class R, class Context, class... A>
  requires std::is_base_of_v<Context, CoreEngine>
struct WriteBody<Fn, Order, NotSaved, R (*)(const Context&, A...)> {
  static boost::asio::awaitable<R> run(Owned<A>... args, const Context& engine) {
    const Context* e = &engine;
    auto write = [e, ... args = std::move(args)]() -> R { return Fn(*e, args...); };
    co_return co_await write_on_pool(*engine.runtime, engine.storage.db, Order, NotSaved, std::move(write));
  }
};

//! A write of the workspace store.
template <auto Fn, const char* Order, const char* NotSaved, class R, class... A>
struct WriteBody<Fn, Order, NotSaved, R (*)(const Storage&, A...)> {
  static boost::asio::awaitable<R> run(Owned<A>... args, const Storage& storage, Runtime& runtime) {
    const Storage* s = &storage;
    auto write = [s, ... args = std::move(args)]() -> R { return Fn(*s, args...); };
    co_return co_await write_on_pool(runtime, storage.db, Order, NotSaved, std::move(write));
  }
};

//! A write of the collections that the workspace store records.
template <auto Fn, const char* Order, const char* NotSaved, class R, class... A>
struct WriteBody<Fn, Order, NotSaved, R (*)(const Storage&, CollectionStore&, A...)> {
  static boost::asio::awaitable<R> run(Owned<A>... args, const Storage& storage, CollectionStore& store,
                                       Runtime& runtime) {
    const Storage* s = &storage;
    CollectionStore* c = &store;
    auto write = [s, c, ... args = std::move(args)]() -> R { return Fn(*s, *c, args...); };
    co_return co_await write_on_pool(runtime, storage.db, Order, NotSaved, std::move(write));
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

template <auto Fn, const char* NotSaved>
inline constexpr auto writes_on_blocking_pool = &blocking_detail::WriteBody<Fn, nullptr, NotSaved>::run;

template <auto Fn, const char* Order, const char* NotSaved>
inline constexpr auto writes_in_call_order = &blocking_detail::WriteBody<Fn, Order, NotSaved>::run;

}  // namespace corvanite::desktop
