/*
 * Builds the list of request facts that templates can name, leaving out pairs that the given texts
 * cannot refer to. Each candidate name goes through read_by, a plain substring test, before its
 * value is copied. Whole families of names are tested by prefix first, so their loops can be
 * skipped. JSON pairs are instead flattened in full and filtered afterwards. A separate helper
 * tells whether an answer holds a template at all.
 */
#include "core/processing/templating/request_variables.h"

#include <algorithm>
#include <string>

#include "core/processing/templating/json_vars.h"
#include "core/util/text.h"
#include "core/util/utf8.h"

namespace corvanite {

namespace {

//! Whether a lookup in one of `texts` could read a pair of this name (see read_from).
bool read_by(std::span<const std::string_view> texts, std::string_view name) {
  // No texts means no filter, so every pair is kept.
  if (texts.empty()) return true;
  const auto visible = [](char c) { return c > ' ' && c < 0x7F; };
  // Trimming is needed only when an end of the name is not visible ASCII; the test spares ordinary
  // names the call.
  if (name.empty() || !visible(name.front()) || !visible(name.back())) name = trim_unicode_whitespace(name);
  if (name.empty()) return false;
  // The match may keep more than is needed: a text naming request.idx also keeps request.id. An
  // extra pair costs only its copy.
  return std::any_of(texts.begin(), texts.end(),
                     [name](std::string_view text) { return text.find(name) != std::string_view::npos; });
}

void add_variable(VariablePairs& out, std::span<const std::string_view> texts, std::string_view name,
                  std::string_view value) {
  if (read_by(texts, name)) out.emplace_back(std::string(name), std::string(value));
}

void add_prefixed_variable(VariablePairs& out, std::span<const std::string_view> texts, std::string_view prefix,
                           std::string_view name, std::string_view value) {
  std::string full(prefix);
  full += name;
  if (read_by(texts, full)) out.emplace_back(std::move(full), std::string(value));
}

}  // namespace

void append_request_template_variables(const RequestTemplateFacts& facts, VariablePairs& out) {
  const std::span<const std::string_view> texts = facts.read_from;
  if (texts.empty()) {
    // The 9 stands for the fixed pairs: six request facts, the owner's id and name, and the body.
    // Path parameters count twice because each is listed under two prefixes.
    out.reserve(out.size() + 9 + 2 * facts.path_parameters.size() + facts.query_rows.size() +
                facts.header_rows.size());
  }
  add_variable(out, texts, "request.id", facts.id);
  add_variable(out, texts, "request.method", facts.method);
  add_variable(out, texts, "request.path", facts.path);
  add_variable(out, texts, "request.url", facts.url);
  add_variable(out, texts, "request.query", facts.query);
  add_variable(out, texts, "request.ip", facts.client_ip);
  add_prefixed_variable(out, texts, facts.owner, ".id", facts.owner_id);
  add_prefixed_variable(out, texts, facts.owner, ".name", facts.owner_name);
  if (read_by(texts, "request.body")) {
    // The cut at body_bytes can split a multi-byte character, so the conversion to valid UTF-8
    // comes after it.
    out.emplace_back("request.body", utf8_lossy(facts.body.substr(0, facts.body_bytes)));
  }
  // A family whose prefix no text holds has no pair a text could read: its names are not built.
  const bool path_read = read_by(texts, "request.path.");
  const bool params_read = read_by(texts, "request.params.");
  for (const auto& [name, value] : facts.path_parameters) {
    if (path_read) add_prefixed_variable(out, texts, "request.path.", name, value);
    if (params_read) add_prefixed_variable(out, texts, "request.params.", name, value);
  }
  if (read_by(texts, "request.query.")) {
    for (const auto& row : facts.query_rows) add_prefixed_variable(out, texts, "request.query.", row.key, row.value);
  }
  if (read_by(texts, "request.header.")) {
    for (const auto& row : facts.header_rows) {
      // Header names are lowered before the substring test, so a template has to spell them in
      // lower case.
      add_prefixed_variable(out, texts, "request.header.", ascii_lower(row.key), row.value);
    }
  }
  if (facts.json_body != nullptr && read_by(texts, "request.json")) {
    // An index is kept instead of an iterator, because flattening may reallocate the vector.
    const auto first = static_cast<std::ptrdiff_t>(out.size());
    flatten_json_vars("request.json", *facts.json_body, 0, out);
    if (!texts.empty()) {
      // remove_if keeps the order of the remaining pairs, and starting at first leaves the pairs
      // added earlier alone.
      const auto unread = std::remove_if(out.begin() + first, out.end(),
                                         [texts](const auto& pair) { return !read_by(texts, pair.first); });
      out.erase(unread, out.end());
    }
  }
}

bool answer_holds_template(std::string_view body, std::span<const KeyValueRow> headers, std::string_view part) {
  // Both marks must be in the same text: braces in the body and part in a header do not count
  // together.
  const auto holds = [part](std::string_view text) {
    return text.find("{{") != std::string_view::npos && text.find(part) != std::string_view::npos;
  };
  if (holds(body)) return true;
  return std::any_of(headers.begin(), headers.end(),
                     [&holds](const KeyValueRow& row) { return row.enabled && holds(row.value); });
}

}  // namespace corvanite
