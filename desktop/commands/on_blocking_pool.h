#pragma once
// A command body out of a blocking core function. `on_blocking_pool<&f>` is a coroutine
// with f's parameters after its injected state (the engine, or the collections with or
// without the store before them), then that state and, for the collections, the runtime
// last: the wrapper frame's order. It runs f on the blocking pool with its own copies of
// the arguments, so no io thread waits on files, the keychain or the database.

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "core/engine.h"
#include "core/runtime/blocking.h"

namespace corvanite::desktop {

namespace blocking_detail {

//! What the body keeps of an argument: a text view becomes the text itself.
template <class T>
using Owned = std::conditional_t<std::is_same_v<std::remove_cvref_t<T>, std::string_view>, std::string,
                                 std::remove_cvref_t<T>>;

template <auto Fn, class Signature = decltype(Fn)>
struct Body;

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

}  // namespace corvanite::desktop
