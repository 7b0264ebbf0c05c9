#pragma once
// Reading Postman collection files (formats 2.0 and 2.1) and Postman environment files
// into the transfer model. The readers work on the parsed value tree and never fail: a
// missing or mistyped member takes its default, and what cannot be carried over is
// reported through the source's ImportNotes. Texts that may hold templates (URLs, row
// values, bodies, auth parameters) come out in the one `{{name}}` form; file paths and
// scripts stay as written.

#include <string>
#include <string_view>
#include <vector>

#include "core/reader/value.h"
#include "core/transfer/import_source.h"
#include "core/transfer/transfer_model.h"

namespace corvanite::transfer {

//! A whole collection document (an object whose `item` is a list): named by `/info/name`
//! ("Postman collection" when that is not a text), the collection's own auth kept even
//! when it says inherit, its variables, and the reader warnings followed by the counts of
//! skipped collection / folder scripts and of replaced path variables.
ParsedImport import_postman_collection(const reader::Value& document);

//! A Postman environment file: one environment named by `name`, no colour, no warnings.
ParsedImport import_postman_environment(const reader::Value& document);

//! Appends the folders and requests of an `item` list to `folder`. An element with an
//! `item` list is a folder (its auth kept unless it inherits, its scripts counted); one
//! with a `request` member is a request; anything else is skipped.
void read_postman_items(const reader::Value& items, Folder& folder, ImportNotes& notes);

//! One item holding `request`: the short form (a URL text) or the request object with its
//! method, URL object, headers, body and auth, and the item's script events.
RequestTabState read_postman_request(const reader::Value& item, ImportNotes& notes);

//! An auth value in the object form of format 2.0 or the row-list form of format 2.1.
//! A type this system cannot hold becomes `none` with a warning naming `owner`.
AuthConfig read_postman_auth(const reader::Value& auth, std::string_view owner, ImportNotes& notes);

//! The template text of one parameter of the scheme `type`; empty when missing.
std::string postman_auth_param(const reader::Value& auth, std::string_view type, std::string_view name);

//! True when any event of the item (or collection document) has a script that is not blank.
bool postman_item_has_script(const reader::Value& item);

//! The script text at `/script/exec`: a list of lines joined with "\n", else its text.
std::string postman_script_text(const reader::Value* exec);

std::vector<Variable> read_postman_variables(const reader::Value& list);
std::vector<KeyValueRow> postman_header_rows(const reader::Value& list);
std::vector<KeyValueRow> postman_header_rows_from_text(std::string_view text);
std::vector<FormDataField> postman_form_fields(const reader::Value& list);
std::vector<KeyValueRow> postman_urlencoded_rows(const reader::Value& list);

//! A description given as a text, or as an object with a non-empty `content` text.
std::string imported_description_text(const reader::Value* description);

//! A "kv" row with the given key, value, state and description.
KeyValueRow new_described_row(std::string key, std::string value, bool enabled, std::string description);

}  // namespace corvanite::transfer
