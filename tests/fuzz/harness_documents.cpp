// Documents: JSON, YAML and TOML, the collection files read from them, flow documents,
// the answer bodies a flow reads and load-test configurations.

#include <cstdlib>

#include "core/loadtest/config.h"
#include "core/loadtest/profile.h"
#include "core/loadtest/start.h"
#include "core/models/proxy_destination.h"
#include "core/reader/json_parser.h"
#include "core/reader/toml_loader.h"
#include "core/reader/yaml_loader.h"
#include "core/reader/yaml_plain_value.h"
#include "core/runner/flow/flow_document.h"
#include "core/runner/flow/flow_node_http.h"
#include "core/storage/collection_secret_namers.h"
#include "core/storage/collections_fs/collection_identity.h"
#include "core/storage/collections_fs/collection_manifest_reader.h"
#include "core/storage/collections_fs/collection_secrets.h"
#include "core/storage/collections_fs/folder_manifest_reader.h"
#include "core/storage/collections_fs/renamed_folder_secrets.h"
#include "core/storage/collections_fs/request_document_reader.h"
#include "core/util/json_check.h"
#include "tests/fuzz/fuzz_target.h"

namespace {

using namespace corvanite;

}  // namespace

CORVANITE_FUZZ_TARGET(json, 1 << 20) {
  if (auto value = reader::parse_json_value(input)) (void)reader::value_to_json(*value);
  (void)reader::parse_json_value(input, reader::RepeatedKeys::Merge);
  // The scanners that stand in for a tree past its depth bound: a member found is one
  // value, and JSON without its white space is still JSON.
  if (auto member = json_object_member_text(input, "variables"); member && !is_single_json_value(*member)) {
    std::abort();
  }
  if (is_single_json_value(input) && !is_single_json_value(without_json_white_space(input))) std::abort();
}

CORVANITE_FUZZ_TARGET(yaml, 1 << 20) {
  (void)reader::load_yaml(input);
  (void)reader::yaml_plain_value(input);
}

CORVANITE_FUZZ_TARGET(toml, 1 << 20) { (void)reader::load_toml(input); }

namespace {

//! What the identity rule reads of a request document a collection lists: the fields that
//! name another owner's secret, the entries it names by its own ids, the id it would be
//! listed under as a copy, and where its proxy would be reached.
void check_listed_owner(const DiskRequestDocument& document) {
  const SecretOwner owner = SecretOwner::request("col-fuzz", document.id, std::string("f/g"));
  const std::optional<AuthConfig> auth(document.auth);
  (void)other_owner_secret_fields(auth, document.network, owner);
  static CollectionSecretNamers namers;
  const std::vector<std::string> named = own_named_secrets(auth, document.network, owner);
  namers.set_named_by("col-fuzz", {named.begin(), named.end()});
  (void)copy_request_id(document.id, "f/g/" + document.name + ".yaml", {document.id});
  (void)shared_request_id(document.id, "f/g/" + document.name + ".yaml", {document.id});
  // Where its own network settings would reach a proxy, against settings it copied with
  // their override rows and name servers dropped, and the other way round.
  if (document.network) {
    NetworkSettings inherited = *document.network;
    inherited.resolve_overrides.clear();
    inherited.dns_servers.clear();
    (void)proxy_destination_difference(*document.network, inherited);
    (void)proxy_destination_difference(inherited, *document.network);
  }
}

//! What the read takes from a folder manifest for a folder renamed outside: the gone folder
//! whose entries it names, read as the manifest of two folders (one renamed, one copied),
//! and each one's owner then; a folder may name only folders of its own collection.
void check_renamed_folder(const DiskFolderManifest& manifest) {
  CollectionSummary collection;
  collection.id = "col-fuzz";
  collection.directory_path = "/nonexistent/corvanite-fuzz";
  for (const char* path : {"renamed", "copied/deep"}) {
    collection.folders.push_back(CollectionFolder{"folder", manifest.name, path, manifest.network, manifest.auth});
  }
  collection.folder_secrets_taken = folders_taking_gone_folder_secrets(collection);
  if (!collection.folder_secrets_taken.empty()) std::abort();  // two folders name the same entries
  collection.folders.pop_back();
  collection.folder_secrets_taken = folders_taking_gone_folder_secrets(collection);
  const SecretOwner owner = folder_secret_owner(collection, "renamed");
  (void)other_owner_secret_fields(manifest.auth, manifest.network, owner);
  (void)own_named_secrets(manifest.auth, manifest.network, owner);
}

}  // namespace

CORVANITE_FUZZ_TARGET(request_yaml, 1 << 20) {
  if (auto document = parse_request_document(input, "request.yaml", "fuzz")) check_listed_owner(*document);
  if (auto manifest = parse_folder_manifest(input, reader::DocumentFormat::Yaml)) check_renamed_folder(*manifest);
  (void)parse_yaml_collection_manifest(input);
}

CORVANITE_FUZZ_TARGET(request_toml, 1 << 20) {
  if (auto document = parse_request_document(input, "request.toml", "fuzz")) check_listed_owner(*document);
  if (auto manifest = parse_folder_manifest(input, reader::DocumentFormat::Toml)) check_renamed_folder(*manifest);
  (void)parse_toml_collection_manifest(input);
}

CORVANITE_FUZZ_TARGET(flow_document, 1 << 20) {
  if (auto document = parse_flow_document(input)) (void)json_write_flow_document(*document);
}

// A little past the cut of a text body (1 MiB), so that the cut is reached.
CORVANITE_FUZZ_TARGET(flow_response_body, kFlowTextBodyBytes + (1 << 16)) {
  // The first line is the answer's Content-Type, the rest its body, as a flow's HTTP step
  // hands it to the next steps.
  auto lines = fuzz::first_line(input);
  if (!lines) return;
  const nlohmann::ordered_json body = flow_response_body(lines->first, fuzz::expand_nesting(lines->second));
  (void)body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

CORVANITE_FUZZ_TARGET(loadtest_config, 1 << 20) {
  auto value = reader::parse_json_value(input, reader::RepeatedKeys::Merge);
  if (!value) return;
  auto config = deserialize_load_test_config_arg(*value);
  if (!config) return;
  (void)build_load_plan(config->profile);
  (void)parse_success_statuses(config->success_statuses);
}
