#pragma once
// The one error type of the engine: a kind and a message, nothing more.
// Every engine operation returns Result<T>; exceptions never cross a module boundary.

#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

namespace corvanite {

//! Kinds in their fixed order (the order the UI's type description lists them).
enum class CoreErrorKind {
  InvalidConfig,
  StorageError,
  NetworkError,
  TlsError,
  Cancelled,
  SerializationError,
  AuthError,
  SecretVaultError,
  ScriptError,
  NotFound,
  Internal,
};

inline constexpr std::size_t kCoreErrorKindCount = 11;

struct CoreErrorKindInfo {
  CoreErrorKind kind;
  std::string_view name;    //!< the kind's name as the error reply carries it
  std::string_view phrase;  //!< put before the message in the display form
};

inline constexpr std::array<CoreErrorKindInfo, kCoreErrorKindCount> kCoreErrorKinds{{
    {CoreErrorKind::InvalidConfig, "InvalidConfig", "Invalid configuration: "},
    {CoreErrorKind::StorageError, "StorageError", "Storage error: "},
    {CoreErrorKind::NetworkError, "NetworkError", "Network / HTTP engine error: "},
    {CoreErrorKind::TlsError, "TlsError", "TLS error: "},
    {CoreErrorKind::Cancelled, "Cancelled", "Request cancelled: "},
    {CoreErrorKind::SerializationError, "SerializationError", "Serialization error: "},
    {CoreErrorKind::AuthError, "AuthError", "Authentication error: "},
    {CoreErrorKind::SecretVaultError, "SecretVaultError", "Secret vault error: "},
    {CoreErrorKind::ScriptError, "ScriptError", "Script error: "},
    {CoreErrorKind::NotFound, "NotFound", "Not found: "},
    {CoreErrorKind::Internal, "Internal", "Internal engine error: "},
}};

std::string_view kind_name(CoreErrorKind kind);
std::string_view kind_phrase(CoreErrorKind kind);

struct CoreError {
  CoreErrorKind kind;
  std::string message;
  //! SQLite's primary result code behind a StorageError (SQLITE_BUSY, SQLITE_FULL, ...), or
  //! 0: what a retry decides by. Neither serialised nor compared: the reply and the
  //! display form stay the kind and the message.
  int storage_code = 0;

  //! "Not found: <message>" — used where an error is recorded as text.
  std::string display() const;
  //! `NotFound("text")`, or the multi-line form used in fatal messages.
  std::string debug(bool multiline = false) const;
  //! The error reply a failed command sends: {"kind": ..., "message": ...} in that order.
  nlohmann::ordered_json reply() const;

  bool operator==(const CoreError& other) const { return kind == other.kind && message == other.message; }
};

template <class T>
using Result = std::expected<T, CoreError>;
using Status = Result<void>;

inline std::unexpected<CoreError> make_error(CoreErrorKind kind, std::string message) {
  return std::unexpected(CoreError{kind, std::move(message)});
}

//! Same kind; message becomes "<context>: <old message>".
CoreError with_error_context(CoreError error, std::string_view context);

//! The message written as a double-quoted literal with backslash escapes.
std::string debug_quote(std::string_view text);

}  // namespace corvanite

// Unwraps a Result (or any std::expected) or returns its error from the enclosing function.
#define CORV_TRY(expr)                                              \
  ({                                                                \
    auto&& corv_try_result_ = (expr);                               \
    if (!corv_try_result_) return std::unexpected(std::move(corv_try_result_).error()); \
    std::move(corv_try_result_).value();                            \
  })

// The same inside a coroutine returning awaitable<Result<T>>. g++ 12 cannot compile a
// `co_await` inside the statement expression (internal compiler error in
// gimplify_var_or_parm_decl), so await first and unwrap the awaited result:
//   auto r = co_await f();
//   auto v = CORV_TRY_CO(std::move(r));
#define CORV_TRY_CO(expr)                                           \
  ({                                                                \
    auto&& corv_try_result_ = (expr);                               \
    if (!corv_try_result_) co_return std::unexpected(std::move(corv_try_result_).error()); \
    std::move(corv_try_result_).value();                            \
  })
