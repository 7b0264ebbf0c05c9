#pragma once
// A saved collection turned into mock routes: one per HTTP or GraphQL request, answering
// the request's last recorded response, or, for a request never sent, a placeholder JSON
// that echoes the request back through response templates. The collection comes from git
// like every collection: names and URLs are taken as text and never run or opened.

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/mock/import/imported_routes.h"
#include "core/storage/storage.h"

namespace corvanite {

struct CollectionStore;

//! Blocks on the local database (the recorded responses): call it on the blocking pool.
//! NotFound "Collection '<id>' is not loaded" when the collection list has none with the
//! id. Requests that cannot become routes are passed over with a note.
Result<ImportedRoutes> routes_from_collection(const CollectionStore& collections, const Storage& storage,
                                              std::string_view collection_id);

//! The path template of a request URL ("{{baseUrl}}/users/{{id}}?x=1" gives "/users/:id");
//! none when a "{{" at its start is never closed.
std::optional<std::string> route_template_of_url(std::string_view url);

//! The path parameter names of a template: ":name" segments, then "{name}" inside segments.
std::vector<std::string> route_template_params(std::string_view path_template);

}  // namespace corvanite
