#pragma once
// The records every importer builds, made the same way everywhere: fresh import ids,
// name/value rows, query rows read from a URL, form fields, header lines, bodies with a
// guessed language and templates in the one `{{name}}` form. Pure functions (apart from
// the random ids) that never fail: an unusable input gives an empty or absent result.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/models/request_tab.h"
#include "core/models/rows.h"
#include "core/reader/value.h"

namespace corvanite::importers {

//! `prefix`, "-" and the first 12 lower-case hex digits of a fresh random UUID v4.
std::string new_import_id(std::string_view prefix);

//! A new request with a "tab" id, the trimmed name ("Untitled Request" when blank), every
//! other field at the `new_request_tab` defaults, and `network_inherit` set.
RequestTabState new_imported_request(std::string_view name);

//! An enabled row with an id of `prefix`, key and value as given, no description.
KeyValueRow new_key_value_row(std::string_view prefix, std::string key, std::string value);

//! One "p" row per `&`-piece of the query (empty pieces too), still percent-encoded;
//! the fragment is ignored; no `?` or nothing after it gives no rows.
std::vector<KeyValueRow> query_rows_from_url(std::string_view url);

//! An enabled multipart field with an "f" id.
FormDataField new_form_text_field(std::string_view key, std::string_view value, bool is_file);
FormDataField new_form_field_moved(std::string_view key, std::string value, bool is_file);

//! `Name: value` (both trimmed; a name with white space or an empty value gives none), or
//! `Name;` for a header with an empty value.
std::optional<std::pair<std::string, std::string>> parse_header_line(std::string_view line);

//! Absent or null: empty; a string: its text; anything else: its compact JSON text.
std::string json_value_as_text(const nlohmann::json* value);
//! The same for a value of an imported document; object members keep their order.
std::string imported_value_text(const reader::Value* value);

//! What a template becomes, given the whole `{{…}}` and its inner text trimmed of Unicode
//! white space.
using TemplateRewrite = std::function<std::string(std::string_view whole, std::string_view inner)>;

//! The text with every `{{…}}` template replaced by what `rewrite` makes of it; an unclosed
//! `{{` and everything outside templates are copied unchanged.
std::string rewrite_templates(std::string_view text, const TemplateRewrite& rewrite);

//! Every `{{ inner }}` written as `{{inner}}`, a leading `_.` or "process.env." dropped.
std::string normalize_imported_templates(std::string_view text);

//! The body re-indented when the JSON re-indenter reads it as valid JSON, else unchanged.
std::string pretty_json_or_text(std::string_view body);

//! The raw language by the (lower-cased, parameter-free) media type, else by the body.
RawBodyLanguage guess_raw_language(std::string_view content_type, std::string_view body);

}  // namespace corvanite::importers
