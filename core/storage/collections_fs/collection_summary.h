#pragma once
// A collection as the cache holds it and every collection command returns it: the
// collection's own settings, its folders and its saved requests, each read from disk.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/auth_config.h"
#include "core/models/grpc_graphql_settings.h"
#include "core/models/mqtt_settings.h"
#include "core/models/network_settings.h"
#include "core/models/rows.h"
#include "core/models/socketio_settings.h"
#include "core/models/websocket_settings.h"
#include "core/reader/record_reader.h"
#include "core/storage/collections_fs/collection_parse_error.h"
#include "core/storage/collections_fs/manifest_records.h"

namespace corvanite {

//! A saved request as read from its file. The fields from `name` on are the tab's.
struct SavedRequestItem {
  std::string id;
  std::string collection_id;
  std::optional<std::string> folder_path;  //!< `/`-separated; none at the collection root
  std::string file_name;                   //!< without its folder
  std::string file_path;                   //!< full path, `/`-separated
  std::string name;
  HttpMethod method = HttpMethod::Get;
  std::string url;
  std::vector<KeyValueRow> params;
  std::vector<KeyValueRow> headers;
  std::string body;
  BodyMode body_mode = BodyMode::None;
  RawBodyLanguage raw_language = RawBodyLanguage::Json;
  std::vector<FormDataField> form_data;
  std::vector<KeyValueRow> url_encoded;
  NetworkSettings network;      //!< the file's own settings, or the defaults without any
  bool network_inherit = true;  //!< true when the file has no network section
  std::vector<std::string> disabled_json_paths;
  std::string graphql_variables;
  std::vector<std::string> disabled_variable_paths;
  AuthConfig auth;
  std::string pre_request_script;
  std::string test_script;
  RequestProtocol protocol = RequestProtocol::Http;
  WebSocketSettings websocket;
  GrpcSettings grpc;
  GraphqlSettings graphql;
  MqttSettings mqtt;
  SocketIoSettings socketio;
  bool omit_default_headers = false;  //!< only the request's own header rows are sent
  //! What the file held when it was read (16 hex digits); a tab opened from it carries it
  //! as its `opened_revision`.
  std::string file_revision;

  bool operator==(const SavedRequestItem&) const = default;
};

//! A file the last read listed with a mark: a copy whose id another file of the collection
//! keeps, a file holding an id that another file holds too with nothing to tell which keeps
//! it, a file that names a keychain secret that is not read for it (another owner's, not in
//! the keychain, of an id two files hold), or a request whose chained value names another
//! collection's request it may not read.
struct CollectionFileMark {
  std::string file_path;  //!< full path, `/`-separated
  std::string kind;       //!< one of the kFileMark… kinds below
  std::string message;    //!< the whole sentence shown to the user
  //! The request the file is listed as (its id as listed); none for a manifest.
  std::optional<std::string> request_id;
  //! The folder whose manifest this is; none for a request file or the collection manifest.
  std::optional<std::string> folder_path;
  //! A copy: the id its file holds, which `holder_file` keeps. An id shared: the id its
  //! file holds, which `holder_file` (the first other file holding it, by path) holds too.
  std::optional<std::string> held_id;
  std::optional<std::string> holder_file;
  //! A secret of another owner: the fields that name one ("auth.bearer.token",
  //! "network.client_cert_passphrase", "network.proxy_url").
  std::vector<std::string> fields;
  //! A chain outside the collection: the request id it names, and the collection whose
  //! request that id names from here (chain_reach.h).
  std::optional<std::string> chain_request_id;
  std::optional<std::string> chain_collection_id;

  bool operator==(const CollectionFileMark&) const = default;
};

//! CollectionFileMark kinds.
inline constexpr std::string_view kFileMarkIdCopy = "id_copy";
//! Two or more files hold one id and nothing this data folder saw tells which keeps it: each
//! is listed under an id of its own until the user gives one of them an id of its own, and
//! nothing of the id (its secrets, its chain) is used for any of them meanwhile.
inline constexpr std::string_view kFileMarkIdShared = "id_shared";
inline constexpr std::string_view kFileMarkOtherOwnerSecret = "other_owner_secret";
//! Made from the whole list, not by the file's read (chain_reach.h).
inline constexpr std::string_view kFileMarkChainOutside = "chain_outside";
//! Fields whose own entry the keychain does not hold (deleted outside the engine, never
//! stored on this keychain): not sent, until a value is entered again.
inline constexpr std::string_view kFileMarkSecretNotFound = "secret_not_found";
//! Fields that name a secret of an id two files hold with nothing to tell which keeps it
//! (kFileMarkIdShared): not read, until one of the files gets an id of its own.
inline constexpr std::string_view kFileMarkSecretIdShared = "secret_id_shared";

struct CollectionSummary {
  std::string id;
  std::string workspace_id;
  std::string name;
  std::string directory_path;  //!< `/`-separated
  CollectionFormat format = CollectionFormat::Yaml;
  std::vector<CollectionFolder> folders;   //!< every folder at any depth, by relative path
  std::vector<SavedRequestItem> requests;  //!< every request at any depth, by file name
  std::optional<NetworkSettings> network;
  std::optional<AuthConfig> auth;
  //! The files the last read left out, in the order met: each with why (a failed read, a
  //! syntax error with its position, a secret of another owner). A folder whose manifest
  //! is here is left out with everything below it.
  std::vector<CollectionParseError> unreadable_files;
  //! The files listed with a mark, in the order met (a file may carry one mark of each kind).
  std::vector<CollectionFileMark> marked_files;
  //! The collection's folder does not exist (moved, or absent on the checked-out branch):
  //! listed empty, nothing created, saves into it refused.
  bool folder_missing = false;
  //! What each listed file held when it was read (request files and manifests, by
  //! `file_path`): a save over a file changed since is refused. Not part of any reply.
  std::map<std::string, std::uint64_t> read_fingerprints;
  //! The folders renamed outside the engine that take the keychain entries of the path they
  //! had (folder path -> that path; renamed_folder_secrets.h). Not part of any reply.
  std::map<std::string, std::string> folder_secrets_taken;

  bool operator==(const CollectionSummary&) const = default;
};

CORV_DECLARE_RECORD(SavedRequestItem);
CORV_DECLARE_RECORD(CollectionFileMark);
CORV_DECLARE_RECORD(CollectionSummary);

//! The folders of `collection` on the way up from the folder path `path` ("a/b/c", "a/b",
//! "a"), those the collection does not list passed over: the order settings are inherited in.
std::vector<const CollectionFolder*> folders_upward(const CollectionSummary& collection, std::string_view path);

//! "The folder '<directory>' of the collection '<name>' is not there (moved, renamed, or not
//! on the checked-out branch)": what a run of a collection with `folder_missing` says, in the
//! words the collections panel uses for it.
std::string collection_folder_missing_text(const CollectionSummary& collection);

//! The collection list reply: a compact JSON array of the summaries in list order.
std::string serialize_collections_reply(const std::vector<CollectionSummary>& collections);
//! The reply of one summary: the same object on its own.
std::string serialize_collection_summary_reply(const CollectionSummary& summary);

}  // namespace corvanite
