/*
 * Translates `$chain` references between request ids and places, in both directions. An export
 * calls name_chained_requests_by_place, which rewrites the tree it is given; an import first plans
 * new ids with plan_imported_request_ids and then passes each request with that plan to
 * chained_as_imported. Both sides build their maps through each_request_place and leave out what
 * shared_request_places reports, so an ambiguous place is neither written nor resolved.
 */
#include "core/transfer/chain_places.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "core/chaining/chain_refs.h"
#include "core/storage/collections_fs/collection_names.h"
#include "core/util/text.h"

namespace corvanite::transfer {

namespace {

//! A reference token of a JSON Pointer: "~" as "~0", "/" as "~1".
void append_pointer_token(std::string& out, std::string_view token) {
  // Each name starts with its own slash, and escaping goes character by character, so the "~" of
  // an escape is not escaped again: "a/b~c" becomes "/a~1b~0c".
  out.push_back('/');
  for (char c : token) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out.push_back(c);
    }
  }
}

//! The ids a request's references name, quoted and joined by ", " ('a', 'b').
std::string quoted_ids(const std::vector<std::string>& ids) {
  std::string out;
  for (const std::string& id : ids) {
    if (!out.empty()) out += ", ";
    out += fmt::format("'{}'", shortened_for_message(id));
  }
  return out;
}

}  // namespace

// Names are trimmed before they are escaped, so "Users " and "Users" give the same place. Folder
// "Users " with request "Get/one" gives "/Users/Get~1one".
std::string request_place(std::span<const std::string> folder_names, std::string_view name) {
  std::string place;
  for (const std::string& folder : folder_names) append_pointer_token(place, trim_unicode_whitespace(folder));
  append_pointer_token(place, trim_unicode_whitespace(name));
  return place;
}

std::set<std::string, std::less<>> shared_request_places(const Folder& root) {
  std::set<std::string, std::less<>> seen;
  std::set<std::string, std::less<>> shared;
  std::vector<std::string> folder_names;
  each_request_place(root, folder_names, [&](std::string place, const RequestTabState&) {
    // A place enters `shared` from its second occurrence on. `insert` copies it into `seen`, so
    // moving it afterwards is fine.
    if (!seen.insert(place).second) shared.insert(std::move(place));
  });
  return shared;
}

// Works in two walks, since a reference may name a request that comes later in the tree: the first
// maps ids to places, the second rewrites the references.
std::vector<std::string> name_chained_requests_by_place(Folder& root, std::string_view collection_name) {
  const std::set<std::string, std::less<>> shared = shared_request_places(root);
  std::map<std::string, std::string, std::less<>> places;
  std::set<std::string, std::less<>> ids_at_shared_places;
  std::vector<std::string> folder_names;
  each_request_place(root, folder_names, [&](std::string place, const RequestTabState& request) {
    const std::string id(trim_unicode_whitespace(request.id));
    if (id.empty()) return;
    if (shared.contains(place)) ids_at_shared_places.insert(id);
    else places.try_emplace(id, std::move(place));
  });
  std::vector<std::string> warnings;
  each_request_place(root, folder_names, [&](const std::string&, RequestTabState& request) {
    std::vector<std::string> kept;
    for (const std::string& id : chained_request_ids(request)) {
      // An id is reported only if it has no unshared place at all. An id missing from both sets
      // belongs to no request of this tree and gives no warning.
      if (ids_at_shared_places.contains(trim_unicode_whitespace(id)) && !places.contains(trim_unicode_whitespace(id))) {
        kept.push_back(id);
      }
    }
    // The ids to report must be collected before this call, because it rewrites the references
    // they are read from.
    remap_chain_request_ids(request, places);
    if (kept.empty()) return;
    warnings.push_back(fmt::format("The request '{}' of the collection '{}' has a chained value that points outside "
                                   "the export: a request it chains to shares its folder and name with another "
                                   "request, so the reference keeps the id ({})",
                                   shortened_for_message(request.name), shortened_for_message(collection_name),
                                   quoted_ids(kept)));
  });
  return warnings;
}

ImportedRequestIds plan_imported_request_ids(const Folder& root) {
  const std::set<std::string, std::less<>> shared_places = shared_request_places(root);
  std::set<std::string, std::less<>> seen_ids;
  std::set<std::string, std::less<>> shared_ids;
  std::vector<std::string> folder_names;
  // The full set of repeated ids is needed before any mapping starts; otherwise the first holder
  // of a repeated id would already be in the map.
  each_request_place(root, folder_names, [&](const std::string&, const RequestTabState& request) {
    const std::string id(trim_unicode_whitespace(request.id));
    if (!id.empty() && !seen_ids.insert(id).second) shared_ids.insert(id);
  });
  ImportedRequestIds ids;
  each_request_place(root, folder_names, [&](std::string place, const RequestTabState& request) {
    // Every request gets an entry, even one without a source id, so `new_ids` stays in step with
    // the walk.
    ids.new_ids.push_back(new_request_id(request.name));
    const std::string id(trim_unicode_whitespace(request.id));
    if (!id.empty() && !shared_ids.contains(id)) ids.by_source_id.try_emplace(id, ids.new_ids.back());
    // Source ids and places share one map, so a reference resolves whether it carries an id or a
    // place. The place is tested before it is moved away.
    if (!shared_places.contains(place)) ids.by_source_id.try_emplace(std::move(place), ids.new_ids.back());
  });
  return ids;
}

RequestTabState chained_as_imported(const ImportedRequestIds& ids, const RequestTabState& request,
                                    std::string_view collection_name, std::vector<std::string>& warnings) {
  // The remapping is done on a copy, so the caller's tree keeps its source references.
  RequestTabState remapped = request;
  remap_chain_request_ids(remapped, ids.by_source_id);
  // Checked after the remapping, when a resolved reference names one of `new_ids`; whatever
  // remains was not resolved, and the message shows it as the source wrote it.
  for (const std::string& id : chained_request_ids(remapped)) {
    if (std::find(ids.new_ids.begin(), ids.new_ids.end(), id) != ids.new_ids.end()) continue;
    warnings.push_back(fmt::format("The request '{}' of the collection '{}' has a chained value that points outside "
                                   "the import: '{}'",
                                   shortened_for_message(request.name), shortened_for_message(collection_name),
                                   shortened_for_message(id)));
  }
  return remapped;
}

std::vector<std::string> imported_chain_warnings(const Folder& root, std::string_view collection_name) {
  // The ids planned here are used for the check alone and dropped on return; they are not the ones
  // a later import assigns.
  const ImportedRequestIds ids = plan_imported_request_ids(root);
  std::vector<std::string> warnings;
  std::vector<std::string> folder_names;
  // The order the import writes them in: a folder's requests, then each subfolder's.
  each_request_place(root, folder_names, [&](const std::string&, const RequestTabState& request) {
    (void)chained_as_imported(ids, request, collection_name, warnings);
  });
  return warnings;
}

}  // namespace corvanite::transfer
