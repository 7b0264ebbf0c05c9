#pragma once
// Readers for command arguments: each turns the JSON value under one camelCase key into
// the parameter type of the command body, or gives the bridge's rejection text naming
// the key and the command. A reader also names the argument's type for the generated
// interface bindings (`ts_type`); richer type descriptions come from the records' own
// field tables once they exist.

#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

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

//! The JSON type name used in rejection texts ("a string", "null", ...).
std::string_view json_kind_text(const nlohmann::json& value);

using ArgResult = std::string;  // the rejection text when reading fails

template <class T, class Enable = void>
struct ArgReader;  // no reader: the command's parameter type needs one

template <>
struct ArgReader<std::string> {
  static constexpr std::string_view ts_type = "string";
  static constexpr std::string_view expected = "a string";
  static std::expected<std::string, ArgResult> read(const ArgSite& site, const nlohmann::json& v) {
    if (!v.is_string()) return std::unexpected(invalid_argument_text(site.command, site.key, expected, json_kind_text(v)));
    return v.get<std::string>();
  }
};

template <>
struct ArgReader<bool> {
  static constexpr std::string_view ts_type = "boolean";
  static constexpr std::string_view expected = "a boolean";
  static std::expected<bool, ArgResult> read(const ArgSite& site, const nlohmann::json& v) {
    if (!v.is_boolean()) return std::unexpected(invalid_argument_text(site.command, site.key, expected, json_kind_text(v)));
    return v.get<bool>();
  }
};

//! Integers: a JSON integer within the type's range; 1.5, "1" and 1e400 are refused.
template <class T>
struct ArgReader<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static constexpr std::string_view ts_type = "number";
  static constexpr std::string_view expected = std::is_signed_v<T> ? "an integer" : "a non-negative integer";
  static std::expected<T, ArgResult> read(const ArgSite& site, const nlohmann::json& v) {
    if (v.is_number_unsigned()) {
      const auto u = v.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(u);
    } else if (v.is_number_integer()) {
      const auto i = v.get<std::int64_t>();
      if constexpr (std::is_signed_v<T>) {
        if (i >= std::numeric_limits<T>::min() && i <= std::numeric_limits<T>::max()) return static_cast<T>(i);
      } else if (i >= 0 && static_cast<std::uint64_t>(i) <= std::numeric_limits<T>::max()) {
        return static_cast<T>(i);
      }
    }
    std::string found(json_kind_text(v));
    if (v.is_number()) found = "the number " + v.dump();
    return std::unexpected(invalid_argument_text(site.command, site.key, expected, found));
  }
};

template <>
struct ArgReader<double> {
  static constexpr std::string_view ts_type = "number";
  static constexpr std::string_view expected = "a number";
  static std::expected<double, ArgResult> read(const ArgSite& site, const nlohmann::json& v) {
    if (!v.is_number()) return std::unexpected(invalid_argument_text(site.command, site.key, expected, json_kind_text(v)));
    return v.get<double>();
  }
};

//! Any JSON value, passed through (records that have no reader of their own yet).
template <>
struct ArgReader<nlohmann::json> {
  static constexpr std::string_view ts_type = "unknown";
  static constexpr std::string_view expected = "a JSON value";
  static std::expected<nlohmann::json, ArgResult> read(const ArgSite&, const nlohmann::json& v) { return v; }
};

//! Absent or null gives no value; anything else must be a T.
template <class T>
struct ArgReader<std::optional<T>> {
  static constexpr bool optional = true;
  static constexpr std::string_view ts_type = ArgReader<T>::ts_type;  // "| null" is added by the generator
  static std::expected<std::optional<T>, ArgResult> read(const ArgSite& site, const nlohmann::json& v) {
    if (v.is_null()) return std::optional<T>{};
    auto inner = ArgReader<T>::read(site, v);
    if (!inner) return std::unexpected(std::move(inner).error());
    return std::optional<T>(std::move(*inner));
  }
};

template <class T>
struct ArgReader<std::vector<T>> {
  static constexpr std::string_view ts_type = "array";
  static constexpr std::string_view expected = "an array";
  static std::expected<std::vector<T>, ArgResult> read(const ArgSite& site, const nlohmann::json& v) {
    if (!v.is_array()) return std::unexpected(invalid_argument_text(site.command, site.key, expected, json_kind_text(v)));
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& item : v) {
      auto one = ArgReader<T>::read(site, item);
      if (!one) return std::unexpected(std::move(one).error());
      out.push_back(std::move(*one));
    }
    return out;
  }
};

//! A channel the caller opened: "__CHANNEL__:<id>".
template <>
struct ArgReader<ChannelSender> {
  static constexpr std::string_view ts_type = "Channel";
  static constexpr std::string_view expected = "a channel reference";
  static std::expected<ChannelSender, ArgResult> read(const ArgSite& site, const nlohmann::json& v) {
    if (!v.is_string()) return std::unexpected(invalid_argument_text(site.command, site.key, expected, json_kind_text(v)));
    const auto& text = v.get_ref<const std::string&>();
    auto id = parse_channel_ref(text);
    if (!id) return std::unexpected(invalid_channel_text(site.command, site.key, text));
    return ChannelSender(site.call.channels, *id);
  }
};

template <class T>
constexpr bool arg_is_optional() {
  if constexpr (requires { ArgReader<T>::optional; }) return ArgReader<T>::optional;
  else return false;
}

}  // namespace corvanite::desktop
