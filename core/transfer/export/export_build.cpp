/*
 * Builds the files of an export in two stages: prepare_export copies the chosen collections and
 * environments and applies the secret mode, then render_format writes them in the chosen format.
 * build_export_files joins the two and returns the prepared data together with the files. Formats
 * of other tools go through render_peer_format, which renders from a copy whose chained references
 * are renamed by place, so the prepared collections keep their ids. Warnings and the count of
 * plain-text secrets are gathered along the way.
 */
#include "core/transfer/export/export_build.h"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "core/context/send_context.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/collections_fs/renamed_folder_secrets.h"
#include "core/storage/environments.h"
#include "core/transfer/chain_places.h"
#include "core/transfer/export/export_file_names.h"
#include "core/transfer/export/export_secrets.h"
#include "core/transfer/export/export_tree.h"
#include "core/transfer/native_document.h"

namespace corvanite::transfer {

namespace {

// What the rendering stage works from: the data after the secret mode was applied, plus the
// warnings and the count that applying it produced.
struct Preparation {
  std::vector<Collection> collections;
  std::vector<Environment> environments;
  std::vector<std::string> warnings;
  std::uint32_t secrets_in_plain_text = 0;
};

//! The secret mode over one collection tree whose folders still carry their full paths:
//! the auth records first (the collection's own, then the folders' depth first), then each
//! request's auth and network secrets, then the network secrets of the collection and its
//! folders.
void apply_secret_mode(const SecretVault& vault, const CollectionSummary& summary, Collection& collection,
                       const std::unordered_map<std::string, std::string>& owner_paths, SecretMode mode,
                       Preparation& out) {
  // At this stage a folder's name is its key into `owner_paths`. A name without an entry is used
  // as the path itself.
  auto folder_owner = [&](const std::string& folder_name) {
    const auto path = owner_paths.find(folder_name);
    return folder_secret_owner(summary, path == owner_paths.end() ? folder_name : path->second);
  };
  for (const TreeAuth& tree_auth : collect_tree_auths(collection.root)) {
    // The root's record is recognised by its address, not its content, since a folder may hold an
    // equal auth. Without a root auth the comparison is against null.
    const bool root = tree_auth.auth == (collection.root.auth ? &*collection.root.auth : nullptr);
    // The owner decides whose stored secrets are looked up, so the collection's own auth and a
    // folder's auth must not be mixed up.
    SecretOwner owner = root ? SecretOwner::collection(summary.id) : folder_owner(std::string(tree_auth.folder_name));
    out.secrets_in_plain_text +=
        apply_secret_mode_to_auth(vault, *tree_auth.auth, mode, collection.name, owner, out.warnings);
  }
  // Looks up the folder path saved with the request in the summary; an id that is not listed there
  // gives no folder.
  auto request_folder = [&summary](std::string_view id) -> std::optional<std::string> {
    for (const SavedRequestItem& saved : summary.requests) {
      if (saved.id == id) return saved.folder_path;
    }
    return std::nullopt;
  };
  for (RequestTabState* request : collect_tree_requests(collection.root)) {
    const SecretOwner owner = SecretOwner::request(summary.id, request->id, request_folder(request->id));
    out.secrets_in_plain_text +=
        apply_secret_mode_to_auth(vault, request->auth, mode, request->name, owner, out.warnings);
    out.secrets_in_plain_text +=
        apply_secret_mode_to_network(vault, request->network, mode, request->name, owner, out.warnings);
  }
  // A lambda cannot refer to itself by name, so it receives itself as `self` to recurse. `root` is
  // true just for the outermost call, which is how the collection's network settings get the
  // collection as owner.
  auto folder_networks = [&](auto& self, Folder& folder, bool root) -> void {
    if (folder.network) {
      const SecretOwner owner = root ? SecretOwner::collection(summary.id) : folder_owner(folder.name);
      out.secrets_in_plain_text +=
          apply_secret_mode_to_network(vault, *folder.network, mode, collection.name, owner, out.warnings);
    }
    for (auto& child : folder.folders) self(self, child, false);
  };
  folder_networks(folder_networks, collection.root, true);
}

// Stops at the first id that is not found and returns the error alone, without what was prepared
// so far. Collections and environments come out in the order their ids were given.
Result<Preparation> prepare_export(const SendContext& engine, const ExportOptions& options) {
  if (options.collection_ids.empty() && options.environment_ids.empty()) {
    return make_error(CoreErrorKind::InvalidConfig, "Choose at least one collection or environment to export");
  }
  const SecretVault& vault = engine.storage.vault;
  Preparation out;
  // Works on a clone of the list, so the summaries used below do not change with the engine's
  // collections. The iterator found in it stays valid because `stored` is not modified.
  const std::vector<CollectionSummary> stored = clone_collection_list(*engine.collections);
  for (const std::string& id : options.collection_ids) {
    auto summary = std::ranges::find(stored, id, &CollectionSummary::id);
    if (summary == stored.end())
      return make_error(CoreErrorKind::NotFound, fmt::format("Collection '{}' not found", id));
    std::unordered_map<std::string, std::string> owner_paths;
    Collection collection = collection_tree(*summary, owner_paths);
    apply_secret_mode(vault, *summary, collection, owner_paths, options.secrets, out);
    // Must come after apply_secret_mode: it gives the folders their display names, and the owner
    // lookup needs the earlier ones.
    name_export_folders(collection.root, folder_display_names(*summary));
    out.collections.push_back(std::move(collection));
  }
  // Read even if no environment was chosen, so a failure to list them also fails an export of
  // collections alone.
  const std::vector<EnvironmentDetail> environments = CORV_TRY(list_environments(engine.storage));
  for (const std::string& id : options.environment_ids) {
    auto stored_environment = std::ranges::find(environments, id, &EnvironmentDetail::id);
    if (stored_environment == environments.end()) {
      return make_error(CoreErrorKind::NotFound, fmt::format("Environment '{}' not found", id));
    }
    Environment environment{stored_environment->name, stored_environment->color, {}};
    // The walk holds state between calls: each next_exported_variable yields one variable until
    // none is left.
    ExportedVariables walk{stored_environment->variables, options.secrets, stored_environment->unreadable_secrets};
    while (auto variable = next_exported_variable(walk)) environment.variables.push_back(std::move(*variable));
    // Read after the loop, because the count and the `left_out` names are complete only once the
    // walk has ended.
    out.secrets_in_plain_text += walk.secrets_in_plain_text;
    if (!walk.left_out.empty()) out.warnings.push_back(unreadable_variables_warning(environment.name, walk.left_out));
    out.environments.push_back(std::move(environment));
  }
  return out;
}

//! The collections as another tool's file carries them: with no request ids there, a
//! reference among a collection's requests names the request by its place. Adds the
//! warnings of the references that keep their ids.
std::vector<Collection> with_chains_by_place(std::vector<Collection> collections, std::vector<std::string>& warnings) {
  // `collections` is taken by value, so the renaming changes the function's own copy and the
  // caller's references keep their ids.
  for (Collection& collection : collections) {
    for (std::string& warning : name_chained_requests_by_place(collection.root, collection.name)) {
      warnings.push_back(std::move(warning));
    }
  }
  return collections;
}

Result<FormatFiles> render_peer_format(ExportFormat format, const std::vector<Collection>& collections,
                                       const std::vector<Environment>& environments) {
  std::vector<std::string> chain_warnings;
  std::vector<Collection> by_place = with_chains_by_place(collections, chain_warnings);
  // Starts as an error, so a format that none of the three tests matches returns it unchanged.
  Result<FormatFiles> rendered = make_error(CoreErrorKind::InvalidConfig, "Unknown export format");
  if (format == ExportFormat::Postman) rendered = render_postman_export(by_place, environments);
  if (format == ExportFormat::Insomnia) rendered = render_insomnia_export(by_place, environments);
  if (format == ExportFormat::Bruno) rendered = render_bruno_export(by_place, environments);
  // The chain warnings can be added only to a successful result; after a failure there is no list
  // to insert them into.
  if (!rendered) return rendered;
  // Chain warnings go before those of the renderer, since the renaming happened first.
  rendered->warnings.insert(rendered->warnings.begin(), std::make_move_iterator(chain_warnings.begin()),
                            std::make_move_iterator(chain_warnings.end()));
  return rendered;
}

Result<FormatFiles> render_format(ExportFormat format, const std::vector<Collection>& collections,
                                  const std::vector<Environment>& environments) {
  switch (format) {
    case ExportFormat::Corvanite:
      return render_native_export(collections, environments, std::chrono::system_clock::now());
    case ExportFormat::Postman:
    case ExportFormat::Insomnia:
    case ExportFormat::Bruno: return render_peer_format(format, collections, environments);
  }
  // Reached when `format` holds a value outside the enumerators; the switch has no default case.
  return make_error(CoreErrorKind::InvalidConfig, "Unknown export format");
}

}  // namespace

FormatFiles render_native_export(const std::vector<Collection>& collections,
                                 const std::vector<Environment>& environments,
                                 std::chrono::system_clock::time_point exported_at) {
  std::string base = "Corvanite export";
  // A lone item names the file: one collection "Demo" without environments uses its sanitized
  // name, while one collection plus one environment keeps "Corvanite export". The two conditions
  // cannot both hold.
  if (collections.size() == 1 && environments.empty()) base = sanitize_file_name(collections.front().name);
  if (collections.empty() && environments.size() == 1) base = sanitize_file_name(environments.front().name);
  FormatFiles out;
  out.files.push_back({base + ".corvanite.json",
                       write_native_document(native_export_document(collections, environments, exported_at))});
  return out;
}

// Either stage's error is returned at once, without a partial bundle.
Result<ExportBundle> build_export_files(const SendContext& engine, const ExportOptions& options) {
  Preparation prepared = CORV_TRY(prepare_export(engine, options));
  FormatFiles rendered = CORV_TRY(render_format(options.format, prepared.collections, prepared.environments));
  ExportBundle bundle;
  bundle.files = std::move(rendered.files);
  // Moved only after rendering, which reads `prepared` by reference.
  bundle.collections = std::move(prepared.collections);
  bundle.environments = std::move(prepared.environments);
  bundle.warnings = std::move(prepared.warnings);
  // Preparation warnings come first, followed by those of the rendering stage, so the list follows
  // the order of the work.
  bundle.warnings.insert(bundle.warnings.end(), std::make_move_iterator(rendered.warnings.begin()),
                         std::make_move_iterator(rendered.warnings.end()));
  bundle.secrets_in_plain_text = prepared.secrets_in_plain_text;
  return bundle;
}

}  // namespace corvanite::transfer
