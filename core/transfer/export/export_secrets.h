#pragma once
// What an export does to secret values. `include` reads keychain references and writes
// the values, counting every secret that lands in plain text; `placeholder` and `omit`
// blank every secret slot and passphrase that is neither empty nor a template, whether it
// held a reference or a value typed in plain, so a file meant for sharing carries none.
// `omit` also leaves secret environment variables out.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/auth_config.h"
#include "core/storage/collections_fs/collection_secrets.h"
#include "core/storage/environment_records.h"
#include "core/transfer/export/export_types.h"
#include "core/transfer/transfer_model.h"

namespace corvanite {
struct SecretVault;
}

namespace corvanite::transfer {

//! True when the text's first non-blank characters are "{{".
bool is_template_text(std::string_view text);

//! Applies the mode to the nine secret slots of `auth` in place and returns how many of
//! them now hold a secret in plain text. Under `include` an unreadable reference (or one
//! that does not belong to `keychain_owner`) gives the warning "<owner>: <error>" and
//! every reference left is blanked.
std::uint32_t apply_secret_mode_to_auth(const SecretVault& vault, AuthConfig& auth, SecretMode mode,
                                        std::string_view owner, const SecretOwner& keychain_owner,
                                        std::vector<std::string>& warnings);

//! The network settings of a request, folder or collection under the mode. Under
//! `include` the client-certificate passphrase and a password in the proxy URL that are
//! `$keychain:` references are read and written in their place; one that does not read,
//! or that is not `keychain_owner`'s own entry, is left out (the passphrase emptied, the
//! password taken out of the URL) with the warning "<owner>: <error>". The other modes
//! blank the passphrase unless empty or a template. Returns how many read values now
//! stand in plain text.
std::uint32_t apply_secret_mode_to_network(const SecretVault& vault, NetworkSettings& network, SecretMode mode,
                                           std::string_view owner, const SecretOwner& keychain_owner,
                                           std::vector<std::string>& warnings);

//! Walks an environment's variables under the mode, counting the secrets it writes.
struct ExportedVariables {
  std::span<const EnvironmentVariable> variables;
  SecretMode mode = SecretMode::Placeholder;
  //! Ids of the variables whose keychain value could not be read (`unreadable_secrets`).
  std::span<const std::string> unreadable = {};
  std::size_t position = 0;
  std::uint32_t secrets_in_plain_text = 0;
  //! Keys of the variables left out because their value could not be read, in order.
  std::vector<std::string> left_out = {};
};

//! The next variable as the export writes it, skipping what the mode leaves out; none at
//! the end. A variable whose keychain value could not be read is left out (its key noted
//! in `left_out`) wherever its value would be written: an empty value in its place would
//! read as the secret's value on import. A secret the mode blanks or omits anyway stays
//! as the mode has it.
std::optional<Variable> next_exported_variable(ExportedVariables& state);

//! "<environment>: <n> secret variable(s) could not be read from the OS keychain and
//! was/were left out of the export: 'a', 'b'."
std::string unreadable_variables_warning(std::string_view environment, const std::vector<std::string>& keys);

}  // namespace corvanite::transfer
