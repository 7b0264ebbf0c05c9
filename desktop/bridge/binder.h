#pragma once
// The one generic command wrapper. A command is a table row written as
//
//   bind_command<&core_function>("command_name", {"argKey", ...}, "documentation")
//
// The core function's parameters decide what the wrapper does. Engine state is injected
// by type: `const CoreEngine&` the registered engine (and so the contexts it is made of,
// `const SendContext&` and those built on it), `const Storage&` its workspace
// store, `CollectionStore&` its collections, `HttpEngineState&` the HTTP engine's state, `CookieStore&` the cookie jar,
// `const GraphqlSchemaCache&` the GraphQL schemas loaded last,
// `Runtime&` the asynchronous runtime, `AppHandle&` the application. Every other
// parameter is read from the call's JSON object under the next key of the list, with the
// reader of its type (arg_readers.h; a `std::string_view` parameter is read as a text).
// The function returns T, Result<T> or awaitable<Result<T>>; T is written as the JSON
// reply by its record's writer (void gives null, RawBytes the raw-byte reply). A record
// type becomes an argument (and a result) by giving it a field table (`describe_record`,
// core/reader/record_reader.h). The key list is checked when the row is compiled: one
// camelCase key, distinct, per JSON parameter. Decoding happens inside the task, in
// parameter order; the first bad argument ends the call with its rejection text and the
// body never runs.
//
// A coroutine body that often needs no wait may name its waitless form as a second
// argument, `bind_command<&body, &body_at_once>`: the same parameters, the JSON ones and
// the engine state taken by reference, answering std::optional of the body's outcome.
// The call is then decoded and offered to that form on the transport's thread, and only
// when it answers none does the body run as a task, with the same decoded arguments. It
// saves a task and two thread hand-overs per call (a send in a live session's burst).

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/engine.h"
#include "core/error.h"
#include "desktop/bridge/arg_readers.h"
#include "desktop/bridge/command_table.h"
#include "desktop/bridge/command_task.h"

namespace corvanite::desktop {

//! The success value of the raw-byte commands.
struct RawBytes {
  std::vector<std::uint8_t> bytes;
};

namespace binder_detail {

template <class F>
struct FnTraits;
template <class R, class... P>
struct FnTraits<R (*)(P...)> {
  using Return = R;
  using Params = std::tuple<P...>;
  static constexpr std::size_t arity = sizeof...(P);
};

//! The engine state a parameter type asks for; None: the parameter is a JSON argument.
enum class Injected { None, Engine, Storage, Collections, Http, Cookies, GraphqlSchemas, Runtime, App };

template <class P>
constexpr Injected injected_kind() {
  using V = std::remove_cvref_t<P>;
  if constexpr (std::is_same_v<V, CoreEngine> || std::is_base_of_v<V, CoreEngine>) return Injected::Engine;
  else if constexpr (std::is_same_v<V, Storage>) return Injected::Storage;
  else if constexpr (std::is_same_v<V, CollectionStore>) return Injected::Collections;
  else if constexpr (std::is_same_v<V, HttpEngineState>) return Injected::Http;
  else if constexpr (std::is_same_v<V, CookieStore>) return Injected::Cookies;
  else if constexpr (std::is_same_v<V, GraphqlSchemaCache>) return Injected::GraphqlSchemas;
  else if constexpr (std::is_same_v<V, Runtime>) return Injected::Runtime;
  else if constexpr (std::is_same_v<V, AppHandle>) return Injected::App;
  else return Injected::None;
}

template <class P>
constexpr bool is_injected = injected_kind<P>() != Injected::None;

//! What a JSON parameter is read as: a text view reads a text that the task keeps.
template <class P>
using ArgValue = std::conditional_t<std::is_same_v<std::remove_cvref_t<P>, std::string_view>, std::string,
                                    std::remove_cvref_t<P>>;

//! Storage of one decoded parameter: a pointer for injected state, the value otherwise.
template <class P>
using Slot = std::conditional_t<is_injected<P>, std::remove_reference_t<P>*, std::optional<ArgValue<P>>>;

template <class Params, class Seq>
struct SlotsOf;
template <class Params, std::size_t... I>
struct SlotsOf<Params, std::index_sequence<I...>> {
  using Type = std::tuple<Slot<std::tuple_element_t<I, Params>>...>;
};

template <class P>
decltype(auto) unwrap(Slot<P>& slot) {
  if constexpr (is_injected<P>) return static_cast<P>(*slot);
  else if constexpr (std::is_same_v<std::remove_cvref_t<P>, std::string_view>) return std::string_view(*slot);
  else return static_cast<ArgValue<P>&&>(*slot);
}

//! The injected state for P, or null when the transport did not register it.
template <class P>
std::remove_reference_t<P>* injected_state(const CommandEnv& env) {
  constexpr Injected kind = injected_kind<P>();
  if constexpr (kind == Injected::Engine) return env.engine;
  else if constexpr (kind == Injected::Storage) return env.engine ? &env.engine->storage : nullptr;
  else if constexpr (kind == Injected::Collections) return env.engine ? env.engine->collections.get() : nullptr;
  else if constexpr (kind == Injected::Http) return env.engine ? &env.engine->http : nullptr;
  else if constexpr (kind == Injected::Cookies) return env.engine ? env.engine->http.cookies.get() : nullptr;
  else if constexpr (kind == Injected::GraphqlSchemas) return env.engine ? env.engine->graphql_schemas.get() : nullptr;
  else if constexpr (kind == Injected::Runtime) return env.runtime;
  else return env.app;
}

//! The name a missing state is reported under: the engine's parts are the engine's.
template <class P>
constexpr std::string_view injected_name() {
  constexpr Injected kind = injected_kind<P>();
  if constexpr (kind == Injected::App) return "app";
  else if constexpr (kind == Injected::Runtime) return "runtime";
  else return "engine";
}

template <class T>
struct IsAwaitable : std::false_type {
  using Inner = T;
};
template <class T>
struct IsAwaitable<boost::asio::awaitable<T>> : std::true_type {
  using Inner = T;
};

//! What a body's outcome holds on success, and whether it can fail.
template <class R>
struct Outcome {
  using Value = R;
  static constexpr bool can_fail = false;
};
template <class T>
struct Outcome<Result<T>> {
  using Value = T;
  static constexpr bool can_fail = true;
};

template <class T>
constexpr bool kAlwaysFalse = false;

//! The success reply: raw bytes as they are, null for no value, every other value by its
//! record's writer (the same table as its type description in the typed command list).
template <class T>
void send_success(ReplyHandle& reply, T&& value) {
  using V = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<V, RawBytes>) reply.bytes(std::move(value.bytes));
  else if constexpr (reader::has_codec_v<V>) {
    if (reply.takes_text()) reply.ok_text(reader::to_json_text(value));
    else reply.ok(reader::to_json(value));
  }
  else static_assert(kAlwaysFalse<V>, "a command's result type needs a field table (describe_record)");
}

template <class R>
void send_outcome(ReplyHandle& reply, R&& outcome) {
  using O = Outcome<std::remove_cvref_t<R>>;
  if constexpr (O::can_fail) {
    if (!outcome) {
      reply.error(outcome.error());
      return;
    }
    if constexpr (std::is_void_v<typename O::Value>) reply.ok(nullptr);
    else send_success(reply, std::move(*outcome));
  } else {
    send_success(reply, std::forward<R>(outcome));
  }
}

// Named so that a compile error says what is wrong with a row's key list.
void argument_keys_do_not_match_the_json_parameters();
void argument_key_is_empty_not_camel_case_or_repeated();

//! The argument keys of a row, checked at compile time: N keys (the function's JSON
//! parameters), each non-empty, without "_" and distinct.
template <std::size_t N>
struct ArgKeys {
  consteval ArgKeys(std::initializer_list<std::string_view> list) {
    if (list.size() != N) argument_keys_do_not_match_the_json_parameters();
    std::size_t i = 0;
    for (std::string_view key : list) {
      if (key.empty() || key.find('_') != std::string_view::npos) argument_key_is_empty_not_camel_case_or_repeated();
      for (std::size_t j = 0; j < i; ++j) {
        if (keys[j] == key) argument_key_is_empty_not_camel_case_or_repeated();
      }
      if (i < N) keys[i++] = key;
    }
  }
  std::array<std::string_view, N> keys{};
};

template <auto Fn>
struct Binder {
  using Traits = FnTraits<decltype(Fn)>;
  using Params = typename Traits::Params;
  using Ret = typename Traits::Return;
  using Body = IsAwaitable<Ret>;
  using Value = typename Outcome<typename Body::Inner>::Value;
  static constexpr auto kSeq = std::make_index_sequence<Traits::arity>{};

  //! Position of each JSON parameter among the keys (injected parameters get none).
  static constexpr auto kKeyPos = []<std::size_t... I>(std::index_sequence<I...>) {
    std::array<std::size_t, sizeof...(I)> out{};
    std::size_t next = 0;
    ((out[I] = is_injected<std::tuple_element_t<I, Params>> ? std::size_t(-1) : next++), ...);
    return out;
  }(kSeq);
  static constexpr std::size_t kJsonParams = []<std::size_t... I>(std::index_sequence<I...>) {
    return ((is_injected<std::tuple_element_t<I, Params>> ? 0 : 1) + ... + std::size_t(0));
  }(kSeq);
  using Keys = std::array<std::string_view, kJsonParams>;
  template <std::size_t I>
  using P = std::tuple_element_t<I, Params>;
  using Slots = typename SlotsOf<Params, std::make_index_sequence<Traits::arity>>::Type;

  template <std::size_t I>
  static bool decode_one(const CommandEnv& env, const CommandCall& call, const Keys& keys, Slot<P<I>>& slot,
                         std::string& rejection) {
    if constexpr (is_injected<P<I>>) {
      slot = injected_state<P<I>>(env);
      if (!slot) rejection = state_not_registered_text(call.name, injected_name<P<I>>());
      return slot != nullptr;
    } else {
      auto refused = read_argument_into<ArgValue<P<I>>>(call, keys[kKeyPos[I]], slot);
      if (refused) {
        rejection = std::move(*refused);
        return false;
      }
      return true;
    }
  }

  //! Reads every parameter, left to right, stopping at the first failure (which is then
  //! the call's reply): the body never runs on a bad argument.
  template <std::size_t... I>
  static bool decode(const CommandEnv& env, CommandCall& call, const Keys& keys, Slots& slots,
                     std::index_sequence<I...>) {
    std::string rejection;
    if ((decode_one<I>(env, call, keys, std::get<I>(slots), rejection) && ...)) return true;
    call.reply.reject(std::move(rejection));
    return false;
  }

  template <std::size_t... I>
  static decltype(auto) call_body(Slots& slots, std::index_sequence<I...>) {
    return Fn(unwrap<P<I>>(std::get<I>(slots))...);
  }

  //! A plain body: decoded, run and answered in one go on an io thread.
  static void run_plain(const CommandEnv& env, CommandCall& call, const Keys& keys) {
    Slots slots;
    if (!decode(env, call, keys, slots, kSeq)) return;
    if constexpr (std::is_void_v<Ret>) {
      call_body(slots, kSeq);
      call.reply.ok(nullptr);
    } else {
      send_outcome(call.reply, call_body(slots, kSeq));
    }
  }

  //! A coroutine body: the task lives as long as the body's wait. The body is awaited
  //! in this frame, with the arguments where they were decoded (no second frame, and a
  //! body taking an argument by rvalue reference reads it in place).
  static boost::asio::awaitable<void> run_awaitable(CommandEnv env, CommandCall call, Keys keys) {
    Slots slots;
    if (!decode(env, call, keys, slots, kSeq)) co_return;
    auto outcome = co_await call_body(slots, kSeq);
    send_outcome(call.reply, std::move(outcome));
  }

  static boost::asio::awaitable<void> run_decoded(CommandCall call, Slots slots) {
    auto outcome = co_await call_body(slots, kSeq);
    send_outcome(call.reply, std::move(outcome));
  }

  //! A decoded parameter lent to the body's waitless form, which takes it by reference.
  template <std::size_t I>
  static decltype(auto) lend(Slot<P<I>>& slot) {
    return (*slot);
  }

  template <auto AtOnce, std::size_t... I>
  static auto call_at_once(Slots& slots, std::index_sequence<I...>) {
    return AtOnce(lend<I>(std::get<I>(slots))...);
  }

  //! A coroutine body with a waitless form: decoded on the caller's thread, answered there
  //! when the waitless form takes the call, else run as a task with the same arguments.
  template <auto AtOnce>
  static void start_at_once(const CommandEnv& env, CommandCall call, const Keys& keys) {
    Slots slots;
    if (!decode(env, call, keys, slots, kSeq)) return;
    auto done = call_at_once<AtOnce>(slots, kSeq);
    static_assert(std::is_same_v<decltype(done), std::optional<typename Body::Inner>>,
                  "a waitless form answers std::optional of what the body's wait gives");
    if (done) {
      send_outcome(call.reply, std::move(*done));
      return;
    }
    boost::asio::io_context* lane = call.caller_lane;
    spawn_command_task(*env.runtime, lane, run_decoded(std::move(call), std::move(slots)));
  }
};

}  // namespace binder_detail

template <auto Fn, auto AtOnce = nullptr>
CommandRow bind_command(std::string_view name,
                        binder_detail::ArgKeys<binder_detail::Binder<Fn>::kJsonParams> arg_keys,
                        std::string_view doc) {
  using B = binder_detail::Binder<Fn>;
  using Params = typename B::Params;
  CommandRow row;
  row.name = name;
  row.doc = doc;
  // The keys are string literals given at the table's definition: they outlive the row.
  const typename B::Keys keys = arg_keys.keys;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          using P = std::tuple_element_t<I, Params>;
          if constexpr (!binder_detail::is_injected<P>) {
            using V = binder_detail::ArgValue<P>;
            row.args.push_back(CommandArg{keys[B::kKeyPos[I]], &ArgReader<V>::type, arg_is_optional<V>()});
          }
        }(),
        ...);
  }(B::kSeq);
  using T = typename B::Value;
  if constexpr (std::is_same_v<T, RawBytes>) {
    row.reply_form = ReplyForm::RawBytes;
    row.result_shape = ResultShape::RawBytes;
  } else if constexpr (std::is_void_v<T>) {
    row.result_shape = ResultShape::Nothing;
  } else {
    static_assert(reader::has_codec_v<T>, "a command's result type needs a field table (describe_record)");
    row.result_shape = ResultShape::Value;
    row.result = &reader::Codec<T>::type;
  }
  row.start = [keys](const CommandEnv& env, CommandCall call) {
    if (env.runtime == nullptr) {
      call.reply.reject(state_not_registered_text(call.name, "runtime"));
      return;
    }
    if constexpr (!std::is_same_v<decltype(AtOnce), std::nullptr_t>) {
      static_assert(B::Body::value, "only a body that waits has a waitless form");
      B::template start_at_once<AtOnce>(env, std::move(call), keys);
    } else if constexpr (B::Body::value) {
      boost::asio::io_context* lane = call.caller_lane;
      spawn_command_task(*env.runtime, lane, B::run_awaitable(env, std::move(call), keys));
    } else {
      post_command_task(*env.runtime,
                        [env, call = std::move(call), keys]() mutable { B::run_plain(env, call, keys); });
    }
  };
  return row;
}

}  // namespace corvanite::desktop
