#pragma once
// The keychain ids of a collection's secrets, and their owners: a request ("req:<id>"), a
// folder ("folder:<collection id>:<path>") or the collection itself, and the global
// network settings beside them. Every id of these forms is built here, and read back here
// (whose own id it is), so that the two can never disagree.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace corvanite {

//! The slot names of the nine secret fields of an authentication section, in the order
//! they are processed.
inline constexpr std::array<std::string_view, 9> kAuthSecretSlots{
    "basic.password", "bearer.token",      "api_key.value",        "digest.password", "jwt.secret",
    "aws.secret_key", "aws.session_token", "oauth2.client_secret", "oauth2.password"};

//! The owner of an authentication section or of network settings.
struct SecretOwner {
  enum class Kind { Request, Folder, Collection, Global };
  Kind kind;
  std::string collection_id;  //!< the collection that holds the owner; empty for none
  std::string id;             //!< request id, folder path (`/`-separated) or collection id
  //! A request's folder (`/`-separated); none at the collection's root or outside one.
  std::optional<std::string> folder_path;
  //! The file below the collection's folder (`/`-separated) that a writer writes the
  //! owner's sections into (a save, a copy, a move): its entries are stored for that file.
  //! None: the file that keeps the owner, as the collection store lists it.
  std::optional<std::string> file;
  //! A folder renamed outside the engine: the path it had, whose entries it names and takes
  //! as its own (folder_secret_owner, renamed_folder_secrets.h); none otherwise.
  std::optional<std::string> gone_folder_path;

  static SecretOwner request(std::string collection_id, std::string request_id,
                             std::optional<std::string> folder_path = std::nullopt) {
    return {Kind::Request, std::move(collection_id), std::move(request_id), std::move(folder_path), std::nullopt,
            std::nullopt};
  }
  static SecretOwner folder(std::string collection_id, std::string folder_path) {
    return {Kind::Folder, collection_id, std::move(folder_path), std::nullopt, std::nullopt, std::nullopt};
  }
  static SecretOwner collection(std::string collection_id) {
    return {Kind::Collection, collection_id, collection_id, std::nullopt, std::nullopt, std::nullopt};
  }
  //! The global network settings: they hold network secrets only.
  static SecretOwner global() { return {Kind::Global, {}, {}, std::nullopt, std::nullopt, std::nullopt}; }

  //! The same owner, its entries stored for `written_file`.
  SecretOwner written_to(std::string written_file) const {
    SecretOwner out = *this;
    out.file = std::move(written_file);
    return out;
  }
};

//! "req:<request id>", "folder:<collection id>:<folder path>" or "collection:<collection id>".
std::string auth_secret_scope(const SecretOwner& owner);
//! "auth:<scope>:<slot>".
std::string auth_secret_id(std::string_view scope, std::string_view slot);
//! "reqcert:<id>" / "reqproxy:<id>" for a request; "netcert:…" / "netproxy:…" otherwise
//! ("netcert:global" / "netproxy:global" for the global settings).
std::string network_passphrase_id(const SecretOwner& owner);
std::string network_proxy_password_id(const SecretOwner& owner);

//! The id without a free id's "#<16 hex digits>" ending.
std::string_view secret_id_without_revision(std::string_view id);

//! Whether the id is one of a collection's secrets (a request's, a folder's or the
//! collection's own auth and network entries); every other entry is the data folder's.
bool is_collection_secret_id(std::string_view id);

//! The owner of the collection `collection_id` whose own id `id` is (a free id counting as
//! its id): a request, a folder of that collection, or the collection. None for any other id.
std::optional<SecretOwner> collection_secret_owner(std::string_view collection_id, std::string_view id);

}  // namespace corvanite
