#pragma once
// Readers for command arguments: each turns the JSON value under one camelCase key into
// the parameter type of the command body, or gives the refusal text naming the key and
// the command. Every type the record framework knows (texts, booleans, integers,
// described records and enumerations, lists and optionals of them) is read by the
// framework's command form, so an argument and a record field of one type accept exactly
// the same values and fail with the same details. A reader also describes its type for
// the typed command list (`type`). `read_argument` is the whole read of one argument of
// a call, as the binder does it.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/reader/json_parser.h"
#include "core/reader/messages.h"  // the framework's expectation texts
#include "core/reader/record_reader.h"
#include "desktop/bridge/channel_ref.h"
#include "desktop/bridge/command_call.h"
#include "desktop/bridge/rejections.h"

namespace corvanite::desktop {

//! What a reader knows about the argument it reads.
struct ArgSite {
  std::string_view command;
  std::string_view key;
  const CommandCall& call;
};

using ArgResult = std::string;  // the refusal text when reading fails

template <class T, class Enable = void>
struct ArgReader;  // no reader: the command's parameter type needs one

//! Every type with a record-framework codec, read in the command form.
template <class T>
struct ArgReader<T, std::enable_if_t<reader::has_codec_v<T>>> {
  static reader::TypeInfo type() { return reader::Codec<T>::type(); }
  static std::expected<T, ArgResult> read(const ArgSite& site, const reader::Value& v) {
    auto x = reader::Codec<T>::read(v, reader::ReadMode::Command);
    if (!x) return std::unexpected(invalid_args_text(site.key, site.command, x.error().message));
    return std::move(*x);
  }
  //! The same read into the binder's slot: the value moves once, from the record reader's
  //! result into the slot (a request tab is large). None on success, else the refusal.
  static std::optional<ArgResult> read_into(const ArgSite& site, const reader::Value& v, std::optional<T>& slot) {
    auto x = reader::Codec<T>::read(v, reader::ReadMode::Command);
    if (!x) return invalid_args_text(site.key, site.command, x.error().message);
    slot.emplace(std::move(*x));
    return std::nullopt;
  }
};

//! A channel the caller opened: "__CHANNEL__:<id>" (a leading "+" on the id is taken).
template <>
struct ArgReader<ChannelSender> {
  static reader::TypeInfo type() { return {reader::TypeKind::Channel, "Channel", nullptr, {}, nullptr}; }
  static std::expected<ChannelSender, ArgResult> read(const ArgSite& site, const reader::Value& v) {
    if (!v.is_string()) {
      return std::unexpected(
          invalid_args_text(site.key, site.command, reader::msg::invalid_type(v, reader::msg::kString)));
    }
    const std::string& text = v.text;
    auto id = parse_channel_ref(text);
    if (!id) return std::unexpected(invalid_channel_text(text));
    return ChannelSender(site.call.channels, *id);
  }
};

//! A channel whose events are `Event` records: what command bodies declare, so that the
//! typed command list knows what the channel carries.
template <class Event>
class Channel : public ChannelSender {
 public:
  Channel() = default;
  explicit Channel(ChannelSender sender) : ChannelSender(std::move(sender)) {}
  //! Written straight to text by the event's field table.
  bool send(const Event& event) const { return ChannelSender::send_json_text(reader::to_json_text(event)); }
};

template <class Event>
struct ArgReader<Channel<Event>> {
  static reader::TypeInfo type() {
    return {reader::TypeKind::Channel, "Channel", &reader::Codec<Event>::type, {}, nullptr};
  }
  static std::expected<Channel<Event>, ArgResult> read(const ArgSite& site, const reader::Value& v) {
    auto sender = ArgReader<ChannelSender>::read(site, v);
    if (!sender) return std::unexpected(std::move(sender).error());
    return Channel<Event>(std::move(*sender));
  }
};

//! Optional arguments read none when the key is absent (the binder checks) or null.
template <class T>
struct is_optional_arg : std::false_type {};
template <class T>
struct is_optional_arg<std::optional<T>> : std::true_type {};

template <class T>
constexpr bool arg_is_optional() {
  return is_optional_arg<T>::value;
}

//! The argument under `key` of the call, read as V into `slot`: a call that carried raw
//! bytes fails with the bytes-payload text; an absent key gives none for an optional V and
//! the missing-key text otherwise; a present value (null included) goes to V's reader.
//! None on success (the slot holds the value), else the refusal text.
template <class V>
std::optional<ArgResult> read_argument_into(const CommandCall& call, std::string_view key, std::optional<V>& slot) {
  if (call.bytes_payload) return bytes_payload_text(call.name, key);
  if (const std::string* reason = call.args.refused_reason(key)) return invalid_args_text(key, call.name, *reason);
  const reader::Value* value = call.args.find(key);
  if (!value) {
    if constexpr (arg_is_optional<V>()) {
      slot.emplace();
      return std::nullopt;
    } else {
      return missing_key_text(call.name, key);
    }
  }
  const ArgSite site{call.name, key, call};
  if constexpr (requires { ArgReader<V>::read_into(site, *value, slot); }) {
    return ArgReader<V>::read_into(site, *value, slot);
  } else {
    auto read = ArgReader<V>::read(site, *value);
    if (!read) return std::move(read).error();
    slot.emplace(std::move(*read));
    return std::nullopt;
  }
}

//! The same read giving the value (or the refusal text).
template <class V>
std::expected<V, ArgResult> read_argument(const CommandCall& call, std::string_view key) {
  std::optional<V> slot;
  if (auto refused = read_argument_into<V>(call, key, slot)) return std::unexpected(std::move(*refused));
  return std::move(*slot);
}

}  // namespace corvanite::desktop
