#include "core/capture/body_kind.h"

#include <string>

#include "core/http/mime_essence.h"
#include "core/processing/large_body/json_check.h"
#include "core/util/text.h"
#include "core/util/utf8.h"
#include "core/capture/media_type.h"

namespace corvanite {

namespace {

//! Rules 7 and 8: the text, without its leading white space, opens a container and the
//! whole text is one JSON document.
bool holds_one_json_container(std::string_view text) {
  const std::string_view t = trim_unicode_whitespace(text);
  if (t.empty() || (t.front() != '{' && t.front() != '[')) return false;
  return !check_json_text(text).has_value();
}

}  // namespace

WebhookBodyKind classify_body_kind(std::string_view content_type, std::string_view body) {
  if (body.empty()) return WebhookBodyKind::Empty;
  const std::string m = mime_essence(content_type);
  if (m == "application/x-www-form-urlencoded") return WebhookBodyKind::Form;
  if (m == "multipart/form-data") return WebhookBodyKind::Multipart;
  if (is_json_media_type(m)) return WebhookBodyKind::Json;
  if (is_xml_media_type(m)) return WebhookBodyKind::Xml;
  if (!is_valid_utf8(body)) return WebhookBodyKind::Binary;
  if (m.empty()) {
    const std::string_view t = trim_unicode_whitespace(body);
    if (t.empty()) return WebhookBodyKind::Text;
    if (holds_one_json_container(body)) return WebhookBodyKind::Json;
    return t.front() == '<' ? WebhookBodyKind::Xml : WebhookBodyKind::Text;
  }
  if ((m == "application/octet-stream" || m == "text/plain") && holds_one_json_container(body)) {
    return WebhookBodyKind::Json;
  }
  if (m.starts_with("text/")) return WebhookBodyKind::Text;
  return body.find('\0') != std::string_view::npos ? WebhookBodyKind::Binary : WebhookBodyKind::Text;
}

}  // namespace corvanite
