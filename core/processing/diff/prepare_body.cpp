#include "core/processing/diff/prepare_body.h"

#include <fmt/format.h>

#include "core/processing/large_body/pretty_bound.h"
#include "core/processing/large_body/xml_pretty.h"
#include "core/util/sha256.h"
#include "core/util/text.h"
#include "core/util/utf8.h"

namespace corvanite {

namespace {

bool looks_binary(std::string_view body) {
  const std::string_view window = body.substr(0, kBinarySniffBytes);
  if (window.find('\0') != std::string_view::npos) return true;
  return !is_valid_utf8(window, /*allow_cut_tail=*/true);
}

PreparedDiffBody plain(std::string_view body, std::optional<std::string> note = {}) {
  return {std::move(note), PreparedText{utf8_lossy(body), false}};
}

}  // namespace

PreparedDiffBody prepare_diff_body(std::string_view label, std::string_view body, std::string_view content_type) {
  if (body.empty()) return {std::nullopt, PreparedText{}};
  if (looks_binary(body)) return {std::nullopt, PreparedBinary{sha256_hex(body), body.size()}};
  const std::string type = ascii_lower(content_type);
  const std::size_t first = body.find_first_not_of(" \t\n\f\r");
  const std::string_view rest = first == std::string_view::npos ? std::string_view{} : body.substr(first);
  const bool json_type = type.find("json") != std::string::npos;
  if (json_type || rest.starts_with('{') || rest.starts_with('[')) {
    if (body.size() > kMaxDiffJsonBytes) {
      return plain(body, fmt::format("{}: JSON over {} MB is compared as text (no key sorting or ignored paths).",
                                     label, 64));
    }
    auto parsed = CompactJson::parse(body);
    if (parsed) return {std::nullopt, std::move(*parsed)};
    if (json_type) return plain(body, fmt::format("{}: not valid JSON ({}); compared as text.", label, parsed.error()));
  }
  if (type.find("xml") != std::string::npos || rest.starts_with("<?xml")) {
    auto pretty = pretty_print_xml(body, max_pretty_bytes(body.size()));
    if (pretty) return {std::nullopt, PreparedText{std::move(*pretty), true}};
    if (pretty.error().stop == XmlPrettyStop::TooDeep) {
      return plain(body, fmt::format("{}: XML nested too deeply to format; compared as text.", label));
    }
    if (pretty.error().stop == XmlPrettyStop::TooLarge) {
      return plain(body, fmt::format("{}: XML too large to format; compared as text.", label));
    }
    return plain(body,
                 fmt::format("{}: XML could not be formatted ({}); compared as text.", label, pretty.error().message));
  }
  return plain(body);
}

}  // namespace corvanite
