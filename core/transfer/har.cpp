/*
 * Turns a parsed HAR document into one collection in a single pass over its entries. Entries
 * without a usable URL are skipped and page assets are only counted; what remains becomes a
 * request with its query, headers and body. The header steps depend on their order: the rows are
 * filled first, then the cookies are taken out, then the authentication is read from what is left.
 * Requests are gathered per host while the pass runs, and only afterwards is it known whether
 * folders are needed.
 */
#include "core/transfer/har.h"

#include <array>
#include <unordered_map>

#include <fmt/core.h>

#include "core/http/mime_essence.h"
#include "core/importers/cli/cli_helpers.h"
#include "core/importers/common/ascii_text.h"
#include "core/importers/common/import_blocks.h"
#include "core/transfer/import_values.h"
#include "core/util/text.h"

namespace corvanite::transfer {

namespace {

using reader::Value;

constexpr std::array<std::string_view, 7> kAssetTypes{"font",     "image",     "media",     "script",
                                                      "manifest", "texttrack", "stylesheet"};
// Compared with the end of a lower-cased path, so the entries must be lower case and keep their
// dot.
constexpr std::array<std::string_view, 16> kAssetExtensions{".png", ".jpg",  ".jpeg", ".gif", ".svg",  ".webp",
                                                           ".ico", ".css",  ".js",   ".mjs", ".map",  ".woff",
                                                           ".woff2", ".ttf", ".mp4", ".webm"};
// Lower case is required here: har_header_rows looks up the lower-cased header name.
constexpr std::array<std::string_view, 4> kDroppedHeaders{"host", "connection", "content-length", "accept-encoding"};

//! The text between the first "://" and the next one (or the end); the whole URL without one.
std::string_view after_scheme(std::string_view url) {
  const std::size_t sep = url.find("://");
  if (sep == std::string_view::npos) return url;
  std::string_view rest = url.substr(sep + 3);
  return rest.substr(0, rest.find("://"));
}

std::string_view url_host(std::string_view url) {
  const std::string_view rest = after_scheme(url);
  return rest.substr(0, rest.find_first_of("/?#"));
}

// The recorded resource type can only confirm an asset, not rule one out. An entry typed "xhr"
// whose path is "/logo.PNG" matches no type, falls through to the extensions and is still an
// asset.
bool is_page_asset(const Value& entry, std::string_view url) {
  if (const Value* type = object_member(entry, "_resourceType"); type && type->is_string()) {
    for (const std::string_view t : kAssetTypes)
      if (type->text == t) return true;
  }
  const std::string path = ascii_lower(url_path(url));
  for (const std::string_view ext : kAssetExtensions)
    if (path.ends_with(ext)) return true;
  return false;
}

// Sets the body by media type: multipart form, URL-encoded form, or raw text for the others. The
// prefix tests let a parameter such as "; boundary=..." follow the type.
void apply_post_data(RequestTabState& request, const Value& post_data) {
  const std::string media_type = ascii_lower(json_get_str(post_data, "mimeType"));
  const Value* params = object_member(post_data, "params");
  // An absent, mistyped or empty list becomes null, so that the branches below need only one test
  // and can fall back to the text.
  if (params && (!params->is_array() || params->items.empty())) params = nullptr;
  const std::string text = json_get_str(post_data, "text");
  const auto param_name = [](const Value& p) { return json_get_str(p, "name"); };

  if (media_type.starts_with("multipart/form-data")) {
    // The raw multipart text is not parsed: without a parameter list the request keeps the body
    // mode it was created with.
    if (!params) return;
    request.body_mode = BodyMode::FormData;
    for (const Value& p : params->items) {
      const std::string file_name = json_get_str(p, "fileName");
      // A part with a file name gives a row made from that name; its recorded value is not read.
      if (!file_name.empty()) {
        request.form_data.push_back(importers::new_form_text_field(param_name(p), file_name, true));
      } else {
        request.form_data.push_back(
            importers::new_form_field_moved(param_name(p), importers::imported_value_text(object_member(p, "value")), false));
      }
    }
    return;
  }
  if (media_type.starts_with("application/x-www-form-urlencoded")) {
    request.body_mode = BodyMode::UrlEncoded;
    if (params) {
      for (const Value& p : params->items) {
        request.url_encoded.push_back(
            importers::new_key_value_row("kv", param_name(p), importers::imported_value_text(object_member(p, "value"))));
      }
    } else if (!text.empty()) {
      // The helper expects a URL, hence the "?" in front: "a=1&b=2" is passed as "?a=1&b=2". The
      // text is used only when there is no parameter list, so no field comes in twice.
      request.url_encoded = importers::query_rows_from_url("?" + text);
    }
    return;
  }
  if (text.empty()) return;
  request.body_mode = BodyMode::Raw;
  // The type is passed without its parameters, together with the text. Only a body taken for JSON
  // is reformatted; other text stays exactly as recorded.
  request.raw_language = importers::guess_raw_language(mime_essence(media_type), text);
  request.body = request.raw_language == RawBodyLanguage::Json ? importers::pretty_json_or_text(text) : text;
}

//! Cookie rows leave the request; how many went.
std::size_t drop_cookie_headers(RequestTabState& request) {
  return std::erase_if(request.headers,
                       [](const KeyValueRow& row) { return importers::equals_ascii_ci(row.key, "cookie"); });
}

// One host and its requests in entry order. Groups stand in the order in which their hosts first
// appear, which becomes the folder order.
struct HostGroup {
  std::string host;
  std::vector<RequestTabState> requests;
};

}  // namespace

std::string url_path(std::string_view url) {
  const std::string_view rest = after_scheme(url);
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return "/";
  const std::string_view path = rest.substr(slash);
  return std::string(path.substr(0, path.find_first_of("?#")));
}

// The caller must have checked that the value is an array, as import_har does. Entries without a
// non-empty text name are passed over, and a header sent twice gives two rows.
std::vector<KeyValueRow> har_header_rows(const Value& headers) {
  std::vector<KeyValueRow> rows;
  for (const Value& h : headers.items) {
    const Value* name = object_member(h, "name");
    if (!name || !name->is_string() || name->text.empty() || name->text.starts_with(':')) continue;
    const std::string lower = ascii_lower(name->text);
    if (std::ranges::find(kDroppedHeaders, lower) != kDroppedHeaders.end()) continue;
    rows.push_back(importers::new_key_value_row("kv", name->text, importers::imported_value_text(object_member(h, "value"))));
  }
  return rows;
}

ParsedImport import_har(const Value& document, std::string_view fallback_name) {
  ParsedImport out;
  out.format = ImportFormat::Har;
  Collection collection;
  collection.name = fmt::format("{} (HAR)", fallback_name);

  const Value* log = object_member(document, "log");
  // Each lookup depends on the one before it; a document without a log or entries ends as an empty
  // collection with a warning.
  const Value* entries = log ? object_member(*log, "entries") : nullptr;
  std::vector<HostGroup> groups;
  std::unordered_map<std::string, std::size_t> group_of_host;
  std::size_t assets = 0;
  std::size_t cookies = 0;
  std::size_t kept = 0;
  if (entries && entries->is_array()) {
    for (const Value& entry : entries->items) {
      const Value* request = object_member(entry, "request");
      if (!request || !request->is_object()) continue;
      const Value* url_value = object_member(*request, "url");
      if (!url_value || !url_value->is_string() || url_value->text.empty()) continue;
      const std::string& url = url_value->text;
      // Embedded data, blobs and extension resources are dropped silently: they do not count as
      // assets.
      if (url.starts_with("data:") || url.starts_with("blob:") || url.starts_with("chrome-extension:")) continue;
      if (is_page_asset(entry, url)) {
        ++assets;
        continue;
      }
      const std::string method = ascii_upper(json_get_str(*request, "method"));
      RequestTabState tab = importers::new_imported_request(fmt::format("{} {}", method, url_path(url)));
      tab.method = parse_http_method(method);
      tab.url = url;
      tab.params = importers::query_rows_from_url(url);
      if (const Value* headers = object_member(*request, "headers"); headers && headers->is_array()) {
        tab.headers = har_header_rows(*headers);
      }
      if (const Value* post_data = object_member(*request, "postData")) apply_post_data(tab, *post_data);
      cookies += drop_cookie_headers(tab);
      importers::auth_from_authorization_header(tab);

      // The map stores an index, because references into the vector would break when it grows. The
      // size passed is the place a new group is about to get: the first host gets 0, the second 1,
      // and a return to the first finds 0 again.
      const auto [slot, fresh] = group_of_host.try_emplace(std::string(url_host(url)), groups.size());
      if (fresh) groups.push_back(HostGroup{slot->first, {}});
      groups[slot->second].requests.push_back(std::move(tab));
      ++kept;
    }
  }

  // A single host needs no folder, so its requests go to the top level. With no groups at all the
  // loop below does nothing.
  if (groups.size() == 1) {
    collection.root.requests = std::move(groups.front().requests);
  } else {
    for (HostGroup& g : groups) {
      Folder folder;
      folder.name = std::move(g.host);
      folder.requests = std::move(g.requests);
      collection.root.folders.push_back(std::move(folder));
    }
  }
  if (assets > 0) {
    out.warnings.push_back(
        fmt::format("{} page asset{} (images, scripts, styles, fonts) skipped.", assets, assets == 1 ? "" : "s"));
  }
  if (cookies > 0) {
    out.warnings.push_back(fmt::format("{} Cookie header{} left out: browser session cookies are not imported.",
                                       cookies, cookies == 1 ? "" : "s"));
  }
  // The empty collection is still returned along with this warning.
  if (kept == 0) out.warnings.emplace_back("No API calls found in this HAR file.");
  out.collections.push_back(std::move(collection));
  return out;
}

}  // namespace corvanite::transfer
