#pragma once
// Steps that every HTTP importer of pasted text shares: a default scheme for a bare URL,
// a body text read as url-encoded rows or as a raw body of a guessed language, and the
// last tidying of the request (authorization header, GraphQL bodies, the name).

#include <optional>
#include <string>
#include <string_view>

#include "core/http/mime_essence.h"
#include "core/models/request_tab.h"

namespace corvanite::importers {

//! Trimmed; `scheme` + "://" put in front unless the text is empty, holds "://" or starts
//! with "{{".
std::string url_with_default_scheme(std::string_view url, std::string_view scheme);

//! A non-empty body under no media type or the form media type that reads as `a=1&b=2`
//! becomes decoded url-encoded rows (the `body` text stays as it was); anything else a raw
//! body with a guessed language, re-indented when that language is JSON.
void apply_body_text(RequestTabState& request, std::string body, std::optional<std::string_view> content_type);

//! A raw body: the language guessed from the media type (lower-cased, parameter-free;
//! empty: from the body alone), the text re-indented when that language is JSON.
void set_raw_body_text(RequestTabState& request, std::string body, std::string_view media_type);

//! An Authorization header made authentication, a GraphQL payload made a GraphQL request,
//! and the request named after its URL.
void finish_http_import(RequestTabState& request);

}  // namespace corvanite::importers
