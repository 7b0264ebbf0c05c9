#pragma once
// The one generic command wrapper. A command is a table row written as
//
//   bind_command<&core_function>("command_name", {"argKey", ...}, "documentation")
//
// The core function's parameters decide what the wrapper does: `const CoreEngine&` is
// the registered engine state, `AppHandle&` the application, every other parameter is
// read from the call's JSON object under the next key of the list, with the reader of
// its type (arg_readers.h). The function returns Result<T> or awaitable<Result<T>>; T is
// written as the JSON reply (void gives null, RawBytes the raw-byte reply, JsonText goes
// out as written; see send_success). A record type becomes an argument (and a result) by
// giving it a field table (`describe_record`, core/reader/record_reader.h). Decoding
// happens inside the task, in parameter order; the first bad argument ends the call with
// its rejection text and the body never runs.

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "core/engine.h"
#include "core/error.h"
#include "desktop/bridge/arg_readers.h"
#include "desktop/bridge/command_table.h"

namespace corvanite::desktop {

//! The success value of the raw-byte commands.
struct RawBytes {
  std::vector<std::uint8_t> bytes;
};

//! A result that its record's writer has already turned into compact JSON text.
struct JsonText {
  std::string text;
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

template <class P>
constexpr bool is_engine_param = std::is_same_v<std::remove_cvref_t<P>, CoreEngine>;
template <class P>
constexpr bool is_app_param = std::is_same_v<std::remove_cvref_t<P>, AppHandle>;
template <class P>
constexpr bool is_injected = is_engine_param<P> || is_app_param<P>;

template <class T>
struct IsAwaitable : std::false_type {
  using Inner = T;
};
template <class T>
struct IsAwaitable<boost::asio::awaitable<T>> : std::true_type {
  using Inner = T;
};

template <class R>
struct ResultValue;
template <class T>
struct ResultValue<Result<T>> {
  using Type = T;
};

//! Position of each JSON parameter among the keys (injected parameters get none).
template <class Params, std::size_t... I>
constexpr std::array<std::size_t, sizeof...(I)> key_positions(std::index_sequence<I...>) {
  std::array<std::size_t, sizeof...(I)> out{};
  std::size_t next = 0;
  ((out[I] = is_injected<std::tuple_element_t<I, Params>> ? std::size_t(-1) : next++), ...);
  return out;
}

template <class Params, std::size_t... I>
constexpr std::size_t json_param_count(std::index_sequence<I...>) {
  return ((is_injected<std::tuple_element_t<I, Params>> ? 0 : 1) + ... + 0);
}

//! Storage of one decoded parameter: a pointer for injected state, the value otherwise.
template <class P>
using Slot = std::conditional_t<is_injected<P>, std::remove_reference_t<P>*, std::optional<std::remove_cvref_t<P>>>;

template <class P>
decltype(auto) unwrap(Slot<P>& slot) {
  if constexpr (is_injected<P>) return static_cast<P>(*slot);
  else return static_cast<std::remove_cvref_t<P>&&>(*slot);
}

//! Results become JSON through, in this order: RawBytes and JsonText as they are; the
//! record framework's writer for every type it describes (the same table as the type
//! description in the typed command list); a
//! `command_result_json(const T&) -> nlohmann::ordered_json` found beside the record;
//! nlohmann's own conversion (`to_json(nlohmann::ordered_json&, const T&)`).
template <class T>
void send_success(ReplyHandle& reply, T&& value) {
  using V = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<V, RawBytes>) reply.bytes(std::move(value.bytes));
  else if constexpr (std::is_same_v<V, JsonText>) reply.ok_json_text(std::move(value.text));
  else if constexpr (reader::has_codec_v<V>) reply.ok(reader::to_json(value));
  else if constexpr (requires { command_result_json(value); }) reply.ok(command_result_json(value));
  else reply.ok(nlohmann::ordered_json(std::forward<T>(value)));
}

template <auto Fn>
struct Binder {
  using Traits = FnTraits<decltype(Fn)>;
  using Params = typename Traits::Params;
  static constexpr auto kSeq = std::make_index_sequence<Traits::arity>{};
  static constexpr auto kKeyPos = key_positions<Params>(kSeq);
  static constexpr std::size_t kJsonParams = json_param_count<Params>(kSeq);

  template <std::size_t I>
  static bool decode_one(const CommandEnv& env, const CommandCall& call, std::span<const std::string_view> keys,
                         Slot<std::tuple_element_t<I, Params>>& slot, std::string& rejection) {
    using P = std::tuple_element_t<I, Params>;
    if constexpr (is_engine_param<P>) {
      if (!env.engine) rejection = state_not_registered_text(call.name, "engine");
      slot = env.engine;
      return env.engine != nullptr;
    } else if constexpr (is_app_param<P>) {
      if (!env.app) rejection = state_not_registered_text(call.name, "app");
      slot = env.app;
      return env.app != nullptr;
    } else {
      using V = std::remove_cvref_t<P>;
      const std::string_view key = keys[kKeyPos[I]];
      const ArgSite site{call.name, key, call};
      if (call.bytes_payload) {
        rejection = bytes_payload_text(call.name, key);
        return false;
      }
      const nlohmann::json* value = nullptr;
      if (call.args.is_object()) {
        // A lookup by std::string_view would need a temporary key anyway.
        auto it = call.args.find(std::string(key));
        if (it != call.args.end()) value = &*it;
      }
      if (!value) {
        if constexpr (arg_is_optional<V>()) {
          slot.emplace();  // an empty optional argument
          return true;
        } else {
          rejection = missing_key_text(call.name, key);
          return false;
        }
      }
      auto read = ArgReader<V>::read(site, *value);
      if (!read) {
        rejection = std::move(read).error();
        return false;
      }
      slot.emplace(std::move(*read));
      return true;
    }
  }

  template <std::size_t... I>
  static boost::asio::awaitable<void> run(CommandEnv env, CommandCall call, std::span<const std::string_view> keys,
                                          std::index_sequence<I...>) {
    std::tuple<Slot<std::tuple_element_t<I, Params>>...> slots;
    std::string rejection;
    // Left to right, stopping at the first failure: the body never runs on a bad argument.
    const bool decoded = (decode_one<I>(env, call, keys, std::get<I>(slots), rejection) && ...);
    if (!decoded) {
      call.reply.reject(std::move(rejection));
      co_return;
    }
    using Ret = typename Traits::Return;
    auto result = co_await [&]() -> boost::asio::awaitable<typename IsAwaitable<Ret>::Inner> {
      if constexpr (IsAwaitable<Ret>::value) co_return co_await Fn(unwrap<std::tuple_element_t<I, Params>>(std::get<I>(slots))...);
      else co_return Fn(unwrap<std::tuple_element_t<I, Params>>(std::get<I>(slots))...);
    }();
    if (!result) {
      call.reply.error(result.error());
      co_return;
    }
    using T = typename ResultValue<std::remove_cvref_t<decltype(result)>>::Type;
    if constexpr (std::is_void_v<T>) call.reply.ok(nullptr);
    else send_success(call.reply, std::move(*result));
  }
};

}  // namespace binder_detail

template <auto Fn>
CommandRow bind_command(std::string_view name, std::initializer_list<std::string_view> arg_keys, std::string_view doc) {
  using B = binder_detail::Binder<Fn>;
  using Params = typename B::Params;
  if (arg_keys.size() != B::kJsonParams)
    throw std::logic_error("command " + std::string(name) + ": the key list does not match the function's parameters");
  // Keys are the camelCase forms of distinct parameter names: no underscore, no repeat.
  for (auto it = arg_keys.begin(); it != arg_keys.end(); ++it) {
    if (it->empty() || it->find('_') != std::string_view::npos || std::find(arg_keys.begin(), it, *it) != it)
      throw std::logic_error("command " + std::string(name) + ": argument key `" + std::string(*it) +
                             "` is empty, not camelCase or repeated");
  }
  CommandRow row;
  row.name = name;
  row.doc = doc;
  // The keys live as long as the row: string literals given at the table's definition.
  auto keys = std::make_shared<std::vector<std::string_view>>(arg_keys);
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          using P = std::tuple_element_t<I, Params>;
          if constexpr (!binder_detail::is_injected<P>) {
            using V = std::remove_cvref_t<P>;
            row.args.push_back(CommandArg{(*keys)[B::kKeyPos[I]], &ArgReader<V>::type, arg_is_optional<V>()});
          }
        }(),
        ...);
  }(B::kSeq);
  using Ret = typename B::Traits::Return;
  using Res = typename binder_detail::IsAwaitable<Ret>::Inner;
  using T = typename binder_detail::ResultValue<Res>::Type;
  if constexpr (std::is_same_v<T, RawBytes>) {
    row.reply_form = ReplyForm::RawBytes;
    row.result_shape = ResultShape::RawBytes;
  } else if constexpr (std::is_void_v<T>) {
    row.result_shape = ResultShape::Nothing;
  } else if constexpr (reader::has_codec_v<T>) {
    row.result_shape = ResultShape::Value;
    row.result = &reader::Codec<T>::type;
  } else {
    row.result_shape = ResultShape::Undescribed;
  }
  row.start = [keys](const CommandEnv& env, CommandCall call) {
    boost::asio::co_spawn(env.executor, B::run(env, std::move(call), std::span<const std::string_view>(*keys), B::kSeq),
                          boost::asio::detached);
  };
  return row;
}

}  // namespace corvanite::desktop
