/*
 * Turns the collection records into JSON replies and holds two small helpers over a summary. For
 * each of the three record types a describe_record overload returns a constant spec, a table of
 * fields with their presence rules and descriptions, and the codecs defined after it belong to
 * that same type. The serialize functions at the end hand a summary or a list to the reader, and
 * the nested requests and file marks are records described here too. Nothing here reads files or
 * changes a summary, and the only state is the constant tables.
 */
#include "core/storage/collections_fs/collection_summary.h"

#include <fmt/format.h>

#include "core/reader/record_table.h"
#include "core/util/text.h"

namespace corvanite {

using reader::Presence;

// The parameter has no name because only its type matters: the tag selects the overload for one
// record type, so each record can have a describe_record of its own in the same namespace.
const reader::RecordSpec<SavedRequestItem>& describe_record(reader::tag<SavedRequestItem>) {
  using T = SavedRequestItem;
  // Every member of SavedRequestItem has a row here. A member added to the struct needs one as
  // well: the defaulted comparison picks it up by itself, but this table does not.
  static constexpr std::array kFields{
      CORV_FIELD(T, id, Presence::Required),
      CORV_FIELD(T, collection_id, Presence::Required),
      CORV_FIELD(T, folder_path, Presence::Required),
      CORV_FIELD(T, file_name, Presence::Required),
      CORV_FIELD(T, file_path, Presence::Required),
      CORV_FIELD(T, name, Presence::Required),
      CORV_FIELD(T, method, Presence::Required),
      CORV_FIELD(T, url, Presence::Required),
      CORV_FIELD(T, params, Presence::Required),
      CORV_FIELD(T, headers, Presence::Required),
      CORV_FIELD(T, body, Presence::Required),
      CORV_FIELD(T, body_mode, Presence::Required),
      CORV_FIELD(T, raw_language, Presence::Required),
      CORV_FIELD(T, form_data, Presence::Required),
      CORV_FIELD(T, url_encoded, Presence::Required),
      CORV_FIELD(T, network, Presence::Required),
      CORV_FIELD(T, network_inherit, Presence::Required),
      CORV_FIELD(T, disabled_json_paths, Presence::Required),
      CORV_FIELD(T, graphql_variables, Presence::Required),
      CORV_FIELD(T, disabled_variable_paths, Presence::Required),
      CORV_FIELD(T, auth, Presence::Required, "Secrets appear as `$keychain:<id>` references."),
      CORV_FIELD(T, pre_request_script, Presence::Required),
      CORV_FIELD(T, test_script, Presence::Required),
      CORV_FIELD(T, protocol, Presence::Required),
      CORV_FIELD(T, websocket, Presence::Required),
      CORV_FIELD(T, grpc, Presence::Required),
      CORV_FIELD(T, graphql, Presence::Required),
      CORV_FIELD(T, mqtt, Presence::Required),
      CORV_FIELD(T, socketio, Presence::Required),
      reader::field_omitted_at_default<&T::omit_default_headers>(
          "omit_default_headers", "`true`: no default header and no jar cookie is added to the request's rows."),
      CORV_FIELD_ABSENT_AT_DEFAULT(T, file_revision,
                                   "What the file held when it was read; a tab opened from it carries it as "
                                   "`opened_revision`."),
  };
  // Static, like the field table it is built from, because the function returns a reference that
  // has to outlive the call.
  static constexpr reader::RecordSpec<SavedRequestItem> kSpec{
      "SavedRequestItem", kFields,
      "A saved request serialized as a clean, deterministic `.yaml` or `.toml` file on disk."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(SavedRequestItem)

const reader::RecordSpec<CollectionFileMark>& describe_record(reader::tag<CollectionFileMark>) {
  using T = CollectionFileMark;
  // Only the path, the kind and the message are required; which of the others are filled depends
  // on the kind and on the file. A mark on the manifest of folder a/b, for example, has a
  // folder_path and no request_id. The kinds spelled out in the description are plain text that
  // nothing ties to the kFileMark constants in the header, so a new kind has to be added in both
  // places.
  static constexpr std::array kFields{
      CORV_FIELD(T, file_path, Presence::Required),
      CORV_FIELD(T, kind, Presence::Required,
                 "`\"id_copy\"`, `\"id_shared\"`, `\"other_owner_secret\"`, `\"secret_not_found\"`, "
                 "`\"secret_id_shared\"` or `\"chain_outside\"`."),
      CORV_FIELD(T, message, Presence::Required),
      CORV_FIELD_ABSENT_AT_DEFAULT(T, request_id, "The request the file is listed as; absent for a manifest."),
      CORV_FIELD_ABSENT_AT_DEFAULT(T, folder_path,
                                   "The folder whose manifest this is; absent for a request file or the collection "
                                   "manifest."),
      CORV_FIELD_ABSENT_AT_DEFAULT(T, held_id,
                                   "`id_copy`: the id the file holds, which `holder_file` keeps. `id_shared`: the id "
                                   "the file holds, which `holder_file` holds too, nothing telling which keeps it."),
      CORV_FIELD_ABSENT_AT_DEFAULT(T, holder_file,
                                   "`id_copy`: the file that keeps the id. `id_shared`: the first other file holding "
                                   "it, by path."),
      CORV_FIELD_ABSENT_AT_DEFAULT(T, fields,
                                   "`other_owner_secret`, `secret_not_found`, `secret_id_shared`: the fields whose "
                                   "secret is not read here (`auth.bearer.token`, `network.client_cert_passphrase`, "
                                   "`network.proxy_url`): it belongs to another owner, is not in the OS keychain, or "
                                   "names an id two files hold."),
      CORV_FIELD_ABSENT_AT_DEFAULT(T, chain_request_id,
                                   "`chain_outside`: the request id a chained value of the request names."),
      CORV_FIELD_ABSENT_AT_DEFAULT(T, chain_collection_id,
                                   "`chain_outside`: the collection whose request that id names from here; its "
                                   "answers are not read until the user allows it (`get_chain_source` with "
                                   "`allowCollectionId`)."),
  };
  static constexpr reader::RecordSpec<CollectionFileMark> kSpec{
      "CollectionFileMark", kFields,
      "A file listed with a mark: a copy whose id another file keeps, a file holding an id that another file holds "
      "too with nothing to tell which keeps it, one that names a secret of another owner, or a request whose "
      "chained value names another collection's request."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(CollectionFileMark)

const reader::RecordSpec<CollectionSummary>& describe_record(reader::tag<CollectionSummary>) {
  using T = CollectionSummary;
  // The members read_fingerprints and folder_secrets_taken have no row on purpose: they are the
  // store's own bookkeeping and stay out of the replies. The last three rows are left out at their
  // default, so a collection that read without trouble carries none of them.
  static constexpr std::array kFields{
      CORV_FIELD(T, id, Presence::Required),
      CORV_FIELD(T, workspace_id, Presence::Required),
      CORV_FIELD(T, name, Presence::Required),
      CORV_FIELD(T, directory_path, Presence::Required),
      CORV_FIELD(T, format, Presence::Required),
      CORV_FIELD(T, folders, Presence::Required),
      CORV_FIELD(T, requests, Presence::Required),
      CORV_FIELD(T, network, Presence::Required,
                 "Collection-level network settings; `None` inherits the global settings."),
      CORV_FIELD(T, auth, Presence::Required, "Collection-level auth; `None` = no auth for requests that inherit."),
      reader::field_absent_at_default<&T::unreadable_files>(
          "unreadable_files",
          "Files the last read left out and why; the collection lists everything else. A "
                                  "folder whose manifest is listed here is left out with its contents."),
      reader::field_absent_at_default<&T::marked_files>(
          "marked_files",
          "Files listed with a mark (a copy whose id another file keeps, an id two files hold, a secret of another "
          "owner, a chain to another collection), each with why."),
      reader::field_absent_at_default<&T::folder_missing>(
          "folder_missing", "`true`: the collection's folder does not exist; nothing is created and saves are refused."),
  };
  static constexpr reader::RecordSpec<CollectionSummary> kSpec{
      "CollectionSummary", kFields,
      "A Git-friendly collection stored on disk (one folder of YAML/TOML files), watched for edits made outside "
      "Corvanite."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(CollectionSummary)

std::vector<const CollectionFolder*> folders_upward(const CollectionSummary& collection, std::string_view path) {
  // The pointers lead into the folders of the collection passed in. They hold only while that
  // summary lives and its folder list is unchanged, so never pass a temporary and keep the result.
  std::vector<const CollectionFolder*> found;
  // With the path a/b/c the passes look for a/b/c, then a/b, then a, so the nearest folder comes
  // first. Each pass shortens the path, which is why the loop ends.
  while (true) {
    // Bound by reference, since the address of the element is kept; a copy would leave a dangling
    // pointer behind.
    for (const CollectionFolder& folder : collection.folders) {
      // The whole path is compared exactly, so a folder named b inside another parent does not
      // match a/b. A level without a match adds nothing, and the walk still goes on to its parent.
      if (folder.relative_path == path) {
        found.push_back(&folder);
        // At most one folder is taken for each level, the first in list order.
        break;
      }
    }
    const std::size_t slash = path.rfind('/');
    // Tested after the search, so that a top-level folder such as a is still looked up before the
    // walk stops. An empty path also ends here after one pass.
    if (slash == std::string_view::npos) return found;
    // Drops the last segment together with its slash. Only the view gets shorter; the caller's
    // text is neither copied nor changed.
    path = path.substr(0, slash);
  }
}

// Builds the text without looking at folder_missing, so the caller checks that flag first. The
// directory is given in full, while the name goes through shortened_for_message.
std::string collection_folder_missing_text(const CollectionSummary& collection) {
  return fmt::format("The folder '{}' of the collection '{}' is not there (moved, renamed, or not on the "
                     "checked-out branch)",
                     collection.directory_path, shortened_for_message(collection.name));
}

// Uses the same record spec as the reply of a single summary, so a field changed in the table
// changes in both.
std::string serialize_collections_reply(const std::vector<CollectionSummary>& collections) {
  return reader::to_json_text(collections);
}

std::string serialize_collection_summary_reply(const CollectionSummary& summary) {
  return reader::to_json_text(summary);
}

}  // namespace corvanite
