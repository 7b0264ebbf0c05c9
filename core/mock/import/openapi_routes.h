#pragma once
// An OpenAPI 3 or Swagger 2 document (the value tree of its JSON or YAML text) turned into
// mock routes: one per operation, answering the documented responses with the document's
// examples or examples generated from the response schemas. Pure: no files, no settings.

#include <string>
#include <string_view>

#include "core/error.h"
#include "core/mock/import/imported_routes.h"
#include "core/reader/value.h"

namespace corvanite {

//! The routes of every operation, in path order and within a path in the order get, post,
//! put, patch, delete, head, options; each carries `origin_id`. InvalidConfig when the
//! document has no `paths` object or neither an `openapi` nor a `swagger` key.
Result<ImportedRoutes> import_openapi_mock_routes(const reader::Value& document, std::string_view origin_id);

//! The value as pretty JSON (two spaces, ": ", keys in order), with every string that
//! starts with the raw marker written without its quotes and the marker.
std::string render_example_body(const reader::Value& value);

}  // namespace corvanite
