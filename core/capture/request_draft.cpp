#include "core/capture/request_draft.h"

#include <utility>

#include <fmt/core.h>

#include "core/http/mime_essence.h"
#include "core/reader/record_table.h"
#include "core/util/text.h"
#include "core/util/utf8.h"
#include "core/util/uuid.h"
#include "core/capture/attachments.h"
#include "core/capture/draft_credentials.h"
#include "core/capture/hop_by_hop.h"
#include "core/capture/multipart.h"
#include "core/capture/query_rows.h"

namespace corvanite {

const reader::RecordSpec<WebhookRequestDraft>& describe_record(reader::tag<WebhookRequestDraft>) {
  using reader::Presence;
  static constexpr std::array kFields{
      CORV_FIELD(WebhookRequestDraft, tab, Presence::Required),
      CORV_FIELD(WebhookRequestDraft, notes, Presence::Required, "What could not be carried over exactly."),
  };
  static constexpr reader::RecordSpec<WebhookRequestDraft> kSpec{
      "WebhookRequestDraft", kFields, "A captured hit as a request tab (Save to Collection / Open in Tab)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(WebhookRequestDraft)

std::vector<KeyValueRow> draft_header_rows(const std::vector<KeyValueRow>& headers, bool form_like) {
  std::vector<KeyValueRow> rows;
  rows.reserve(headers.size());
  for (const auto& header : headers) {
    if (is_hop_by_hop_header(header.key)) continue;
    if (form_like && equal_ignoring_ascii_case(header.key, "content-type")) continue;
    rows.push_back(KeyValueRow{"", header.key, header.value, "", true});
  }
  return rows;
}

namespace {

std::string draft_tab_name(const WebhookHitSummary& summary) {
  const std::string target = summary.path == "/" ? summary.inbox_id : summary.inbox_id + summary.path;
  return fmt::format("Webhook {} {}", summary.method, target);
}

bool holds_template_marker(std::string_view text) { return text.find("{{") != std::string_view::npos; }

bool rows_hold_template_marker(const std::vector<KeyValueRow>& rows) {
  for (const auto& row : rows) {
    if (holds_template_marker(row.key) || holds_template_marker(row.value)) return true;
  }
  return false;
}

//! Whether a value the sender chose reaches the tab where templates resolve at send.
bool draft_holds_template_marker(const RequestTabState& tab) {
  if (holds_template_marker(tab.url) || rows_hold_template_marker(tab.params) ||
      rows_hold_template_marker(tab.headers) || rows_hold_template_marker(tab.url_encoded)) {
    return true;
  }
  const AuthConfig& auth = tab.auth;
  if (holds_template_marker(auth.basic.username) || holds_template_marker(auth.basic.password) ||
      holds_template_marker(auth.bearer.token) || holds_template_marker(auth.api_key.value)) {
    return true;
  }
  if (tab.body_mode == BodyMode::Raw && holds_template_marker(tab.body)) return true;
  for (const auto& field : tab.form_data) {
    if (holds_template_marker(field.key) || (!field.is_file && holds_template_marker(field.value))) return true;
  }
  return false;
}

//! The parts of a multipart body as form rows, the first kMaxDraftPartFiles files written
//! one at a time and the others kept as text fields (counted in `files_kept_inline`);
//! false when the body does not split (its reason in `split_error`).
boost::asio::awaitable<Result<bool>> draft_multipart_body(boost::asio::thread_pool& pool, RequestTabState& tab,
                                                          const StoredHit& hit, std::string_view body,
                                                          const std::filesystem::path& folder,
                                                          std::string& split_error, std::size_t& files_kept_inline) {
  MultipartParts parts = parse_multipart_parts(hit.summary.content_type, body);
  if (!parts) {
    split_error = std::move(parts).error();
    co_return false;
  }
  tab.body_mode = BodyMode::FormData;
  std::size_t n = 0;
  std::size_t files_written = 0;
  for (const CapturedPart& captured : *parts) {
    FormDataField field;
    field.key = captured.part.name;
    field.enabled = true;
    const bool writes_file = captured.part.filename && files_written < kMaxDraftPartFiles;
    if (captured.part.filename && !writes_file) ++files_kept_inline;
    if (writes_file) {
      ++files_written;
      const std::filesystem::path path =
          folder / fmt::format("{}-{}", n, attachment_file_name(*captured.part.filename, "file"));
      Status written = co_await write_attachment(pool, path, captured.content);
      if (!written) co_return std::unexpected(std::move(written).error());
      field.value = utf8_lossy(path.string());
      field.is_file = true;
      field.description = captured.part.content_type.value_or("");
    } else {
      field.value = utf8_lossy(captured.content);
    }
    tab.form_data.push_back(std::move(field));
    ++n;
  }
  co_return true;
}

}  // namespace

boost::asio::awaitable<Result<WebhookRequestDraft>> captured_to_request_draft(
    boost::asio::thread_pool& pool, StoredHit hit, std::shared_ptr<const std::string> body,
    std::filesystem::path attachments_root) {
  const WebhookHitSummary& summary = hit.summary;
  const std::string_view bytes = body ? std::string_view(*body) : std::string_view();
  WebhookRequestDraft draft;
  RequestTabState& tab = draft.tab;
  tab = new_request_tab("tab-wh-" + uuid_v4_hex(), draft_tab_name(summary));
  tab.method = parse_http_method(summary.method);
  tab.url = hit.url;
  tab.params = query_to_key_value_rows(summary.query);
  tab.auth.type = AuthType::None;
  tab.network_inherit = true;
  tab.dirty = true;

  const bool form_like = summary.body_kind == WebhookBodyKind::Form || summary.body_kind == WebhookBodyKind::Multipart;
  tab.headers = draft_header_rows(hit.headers, form_like);

  if (bytes.size() < summary.body_size) {
    draft.notes.push_back(fmt::format("The body was {} bytes; only the first {} were stored, so the request body is "
                                      "incomplete.",
                                      summary.body_size, bytes.size()));
  }

  const std::filesystem::path folder = attachments_root / attachment_file_name(summary.id, "hit");
  switch (summary.body_kind) {
    case WebhookBodyKind::Empty:
      break;
    case WebhookBodyKind::Json:
    case WebhookBodyKind::Xml:
    case WebhookBodyKind::Text:
      tab.body_mode = BodyMode::Raw;
      tab.body = utf8_lossy(bytes);
      if (summary.body_kind == WebhookBodyKind::Json) tab.raw_language = RawBodyLanguage::Json;
      else if (summary.body_kind == WebhookBodyKind::Xml) tab.raw_language = RawBodyLanguage::Xml;
      else tab.raw_language = mime_essence(summary.content_type) == "text/html" ? RawBodyLanguage::Html : RawBodyLanguage::Text;
      break;
    case WebhookBodyKind::Form:
      tab.body_mode = BodyMode::UrlEncoded;
      tab.url_encoded = query_to_key_value_rows(utf8_lossy(bytes));
      break;
    case WebhookBodyKind::Binary: {
      Status attached = co_await attach_body_file(pool, tab, folder, bytes);
      if (!attached) co_return std::unexpected(std::move(attached).error());
      draft.notes.push_back(fmt::format("The binary body was saved to {}.", tab.body));
      break;
    }
    case WebhookBodyKind::Multipart: {
      std::string split_error;
      std::size_t files_kept_inline = 0;
      Result<bool> split = co_await draft_multipart_body(pool, tab, hit, bytes, folder, split_error, files_kept_inline);
      if (!split) co_return std::unexpected(std::move(split).error());
      if (*split) {
        for (const auto& field : tab.form_data) {
          if (!field.is_file) continue;
          draft.notes.push_back(fmt::format("Uploaded files were saved to {}.", utf8_lossy(folder.string())));
          break;
        }
        if (files_kept_inline > 0) {
          draft.notes.push_back(fmt::format(
              "Only the first {} uploaded files were saved as files; the other {} stay in the body as text fields.",
              kMaxDraftPartFiles, files_kept_inline));
        }
      } else {
        draft.notes.push_back(fmt::format("{}; the body was attached as a binary file instead.", split_error));
        Status attached = co_await attach_body_file(pool, tab, folder, bytes);
        if (!attached) co_return std::unexpected(std::move(attached).error());
      }
      break;
    }
  }

  for (auto& note : move_captured_credentials(tab, hit.headers)) draft.notes.push_back(std::move(note));
  if (draft_holds_template_marker(tab)) {
    draft.notes.push_back(
        "Captured values contain {{…}}; they will be resolved as variables when this request is sent.");
  }
  co_return draft;
}

}  // namespace corvanite
