#pragma once
// The copy of an execution result that is written anywhere lasting (history, the latest
// responses kept for chaining): credential header values and every secret value are
// replaced by a mask. The in-memory result that goes back to the caller keeps them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/http/execution_result.h"
#include "core/models/auth_config.h"
#include "core/storage/history.h"

namespace corvanite {

inline constexpr std::string_view kMaskedValue = "********";

//! Secrets shorter than this are masked only where they stand as a header's whole value:
//! replacing one- or two-character texts everywhere would mangle unrelated bytes.
inline constexpr std::size_t kMinScrubbedSecretBytes = 4;

struct CredentialMask {
  //! Values to hide wherever they appear: those read from `$keychain:` secrets, and the
  //! credentials the auth step placed.
  std::vector<std::string> secrets;
  //! Header names (any case) whose values are masked besides the fixed ones
  //! (`authorization`, `proxy-authorization`, `cookie`, `x-amz-security-token`): the
  //! API-key header the auth step placed.
  std::vector<std::string> header_names;
};

//! The mask for a request sent with this (resolved) authentication: its secret slots as
//! secrets and, for an API key sent as a header, that header's name.
CredentialMask credential_mask_for(const AuthConfig& auth);

//! True for a header whose value is a credential under `mask`.
bool is_credential_header(std::string_view name, const CredentialMask& mask);

//! `mask` with the credential values of `headers` added to its secrets, each once: a
//! credential header's whole value, the value without its scheme word ("Bearer x" and
//! "x"), and for a Cookie each "name=value" and each value of at least
//! kMinScrubbedSecretBytes. An echo of them anywhere else is then scrubbed too.
CredentialMask with_credential_header_values(CredentialMask mask, const std::vector<KeyValueRow>& headers);

//! The secret values of one send: the mask's secrets plus the credential header values
//! the request carried (whole, and without their scheme word: "Bearer x" and "x").
std::vector<std::string> send_secret_values(const CredentialMask& mask, const std::vector<KeyValueRow>& request_headers);

//! `text` with every occurrence of each secret replaced by the mask.
std::string scrub_secrets(std::string_view text, const CredentialMask& mask);

//! `url` with each query parameter that the auth step appended ("name=value", as written
//! into the URL) shown as "name=********": a short or form-encoded credential is not
//! caught by the plain secret scrub.
std::string mask_auth_query_params(std::string url, const std::vector<std::string>& auth_query_params);

//! The copy to store: credential header rows masked (request and response side, and the
//! credentials inside the captured heads), secrets scrubbed from every text, the URL,
//! warnings and both bodies included.
HttpExecutionResult masked_for_storage(const HttpExecutionResult& result, const CredentialMask& mask);

//! The history row of `result` as masked_for_storage's copy would give it
//! (history_insert_from_result of that copy), masking only what the row keeps.
HistoryInsert masked_history_insert(const HttpExecutionResult& result, const CredentialMask& mask);

//! The history row of a stored (masked) result.
HistoryInsert history_insert_from_result(const HttpExecutionResult& stored);

}  // namespace corvanite
