#include "core/chaining/chain_refs.h"

#include <algorithm>
#include <charconv>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/processing/templating/template_context.h"
#include "core/util/json_depth.h"
#include "core/util/text.h"

namespace corvanite {

namespace {

std::optional<std::string> policy_argument(const nlohmann::json& args) {
  if (args.size() > 3 && args[3].is_string()) return args[3].get<std::string>();
  return std::nullopt;
}

std::optional<std::uint64_t> max_age_argument(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    auto v = value.get<std::int64_t>();
    if (v >= 0) return static_cast<std::uint64_t>(v);
    return std::nullopt;
  }
  if (value.is_string()) {
    std::string_view text = trim_unicode_whitespace(value.get_ref<const std::string&>());
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    std::uint64_t out = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (ec != std::errc{}) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

std::expected<ChainRef, std::string> parse_one(std::string_view placeholder) {
  auto fail = [&](std::string_view message) { return std::unexpected(chain_ref_error(placeholder, message)); };
  std::string_view rest = placeholder.substr(6);  // after "$chain"
  rest = trim_unicode_whitespace(rest);
  if (rest.empty() || rest.front() != '(' || rest.back() != ')' || rest.size() < 2) {
    return fail(R"(expected $chain("request id", "body", "$.path", "policy"))");
  }
  std::string array_text = "[" + std::string(rest.substr(1, rest.size() - 2)) + "]";
  auto read = parse_json_bounded<nlohmann::json>(array_text);
  if (!read || !read->is_array()) return fail("arguments must be double-quoted strings");
  const nlohmann::json& args = *read;

  ChainRef ref;
  ref.placeholder = std::string(placeholder);
  if (args.empty() || !args[0].is_string() || trim_unicode_whitespace(args[0].get_ref<const std::string&>()).empty()) {
    return fail("missing request id");
  }
  ref.request_id = std::string(trim_unicode_whitespace(args[0].get_ref<const std::string&>()));
  std::optional<ChainSource> source;
  if (args.size() > 1 && args[1].is_string()) source = parse_chain_source_kind(args[1].get_ref<const std::string&>());
  if (!source) return fail(R"(source must be "body", "header" or "cookie")");
  ref.source = *source;
  if (args.size() > 2 && args[2].is_string()) {
    ref.path = std::string(trim_unicode_whitespace(args[2].get_ref<const std::string&>()));
  }
  if (ref.path.empty()) return fail("missing JSONPath / name");
  if (auto text = policy_argument(args)) {
    auto policy = parse_trigger_policy(text);
    if (!policy) return fail("policy must be last_response, if_missing_or_expired or always_run");
    ref.policy = *policy;
  }
  if (args.size() > 4) ref.max_age_secs = max_age_argument(args[4]).value_or(kDefaultChainMaxAgeSecs);
  return ref;
}

//! Calls `on_block(candidate)` for each `{{…}}` block of `text` whose content (trimmed, the
//! `candidate`, a view into `text`) starts with "$chain", in order; an error it gives ends
//! the walk and is given back.
template <class OnBlock>
std::optional<std::string> each_chain_block(std::string_view text, OnBlock&& on_block) {
  if (text.find("$chain") == std::string_view::npos) return std::nullopt;
  std::size_t pos = 0;
  while (true) {
    std::size_t open = text.find("{{", pos);
    if (open == std::string_view::npos) return std::nullopt;
    std::size_t close = text.find("}}", open + 2);
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view candidate = trim_unicode_whitespace(text.substr(open + 2, close - open - 2));
    pos = close + 2;
    if (!candidate.starts_with("$chain")) continue;
    if (auto error = on_block(candidate)) return error;
  }
}

// Appends the references of one text; the first malformed one ends the scan with its error.
std::optional<std::string> scan_text(std::string_view text, std::vector<ChainRef>& refs) {
  return each_chain_block(text, [&refs](std::string_view candidate) -> std::optional<std::string> {
    auto ref = parse_one(candidate);
    if (!ref) return ref.error();
    const bool seen =
        std::any_of(refs.begin(), refs.end(), [&](const ChainRef& r) { return r.placeholder == ref->placeholder; });
    if (!seen) refs.push_back(std::move(*ref));
    return std::nullopt;
  });
}

//! The end of the JSON string literal that starts at `open` (a `"`), past its closing quote;
//! npos when it does not close.
std::size_t json_string_end(std::string_view text, std::size_t open) {
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
      continue;
    }
    if (text[i] == '"') return i + 1;
  }
  return std::string_view::npos;
}

//! `text` with the request id of each of its references remapped: a reference that reads
//! (parse_one, as a send reads it) and names a key of `new_ids` gets the mapped id in place
//! of its first argument's literal; everything else stays as written.
std::string remap_text(std::string_view text, const std::map<std::string, std::string, std::less<>>& new_ids) {
  std::string out;
  std::size_t copied = 0;  // bytes of `text` already in `out`
  each_chain_block(text, [&](std::string_view candidate) -> std::optional<std::string> {
    const auto ref = parse_one(candidate);
    if (!ref) return std::nullopt;
    const auto mapped = new_ids.find(ref->request_id);
    if (mapped == new_ids.end()) return std::nullopt;
    // A reference that reads has its id as the first item after "(": a JSON string.
    const std::size_t paren = candidate.find('(');
    const std::size_t quote = candidate.find_first_not_of(" \t\r\n", paren + 1);
    if (quote == std::string_view::npos || candidate[quote] != '"') return std::nullopt;
    const std::size_t end = json_string_end(candidate, quote);
    if (end == std::string_view::npos) return std::nullopt;
    const std::size_t at = static_cast<std::size_t>(candidate.data() - text.data()) + quote;
    out.append(text.substr(copied, at - copied));
    out.append(nlohmann::json(mapped->second).dump());
    copied = at + (end - quote);
    return std::nullopt;
  });
  out.append(text.substr(copied));
  return out;
}

//! Each text of the tab a reference may stand in, rows switched off included.
template <class OnField>
void each_reference_field(RequestTabState& tab, OnField&& on_field) {
  on_field(tab.url);
  on_field(tab.body);
  on_field(tab.graphql_variables);
  for (std::string* field : auth_template_fields(tab.auth)) on_field(*field);
  for (auto* rows : {&tab.params, &tab.headers, &tab.url_encoded}) {
    for (auto& row : *rows) {
      on_field(row.key);
      on_field(row.value);
    }
  }
  for (auto& row : tab.form_data) {
    on_field(row.key);
    on_field(row.value);
  }
}

}  // namespace

void remap_chain_request_ids(RequestTabState& tab, const std::map<std::string, std::string, std::less<>>& new_ids) {
  if (new_ids.empty()) return;
  each_reference_field(tab, [&](std::string& text) { text = remap_text(text, new_ids); });
}

std::vector<std::string> sent_chain_request_ids(const RequestTabState& tab) {
  std::vector<std::string> ids;
  auto refs = parse_chain_refs(tab);
  if (!refs) return ids;
  for (const ChainRef& ref : *refs) {
    if (std::find(ids.begin(), ids.end(), ref.request_id) == ids.end()) ids.push_back(ref.request_id);
  }
  return ids;
}

std::vector<std::string> chained_request_ids(const RequestTabState& tab) {
  std::vector<std::string> ids;
  RequestTabState copy = tab;  // the field walk hands out references
  each_reference_field(copy, [&ids](const std::string& text) {
    each_chain_block(text, [&ids](std::string_view candidate) -> std::optional<std::string> {
      if (auto ref = parse_one(candidate); ref && std::find(ids.begin(), ids.end(), ref->request_id) == ids.end()) {
        ids.push_back(std::move(ref->request_id));
      }
      return std::nullopt;
    });
  });
  return ids;
}

std::optional<ChainSource> parse_chain_source_kind(std::string_view text) {
  std::string name = ascii_lower(trim_unicode_whitespace(text));
  if (name == "body" || name == "json") return ChainSource::Body;
  if (name == "header" || name == "headers") return ChainSource::Header;
  if (name == "cookie" || name == "cookies") return ChainSource::Cookie;
  return std::nullopt;
}

std::optional<TriggerPolicy> parse_trigger_policy(const std::optional<std::string>& text) {
  if (!text) return TriggerPolicy::LastResponse;
  std::string name = ascii_lower(trim_unicode_whitespace(*text));
  if (name.empty() || name == "last" || name == "last_response") return TriggerPolicy::LastResponse;
  if (name == "if_missing" || name == "if_expired" || name == "if_missing_or_expired") {
    return TriggerPolicy::IfMissingOrExpired;
  }
  if (name == "always" || name == "always_run") return TriggerPolicy::AlwaysRun;
  return std::nullopt;
}

std::string chain_ref_error(std::string_view placeholder, std::string_view message) {
  return fmt::format("Invalid chained value {{{{{}}}}}: {}", placeholder, message);
}

std::expected<std::vector<ChainRef>, std::string> parse_chain_refs(const RequestTabState& tab) {
  std::vector<ChainRef> refs;
  auto scan = [&](std::string_view text) { return scan_text(text, refs); };
  for (std::string_view text : {std::string_view(tab.url), std::string_view(tab.body), std::string_view(tab.graphql_variables)}) {
    if (auto error = scan(text)) return std::unexpected(*error);
  }
  AuthConfig auth = tab.auth;  // auth_template_fields hands out references; scan a copy
  for (const std::string* field : auth_template_fields(auth)) {
    if (auto error = scan(*field)) return std::unexpected(*error);
  }
  for (const auto& rows : {&tab.headers, &tab.url_encoded}) {
    for (const auto& row : *rows) {
      if (!row.enabled) continue;
      if (auto error = scan(row.key)) return std::unexpected(*error);
      if (auto error = scan(row.value)) return std::unexpected(*error);
    }
  }
  for (const auto& row : tab.form_data) {
    if (!row.enabled) continue;
    if (auto error = scan(row.key)) return std::unexpected(*error);
    if (auto error = scan(row.value)) return std::unexpected(*error);
  }
  return refs;
}

}  // namespace corvanite
