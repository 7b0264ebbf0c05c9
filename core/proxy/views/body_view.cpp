#include "core/proxy/views/body_view.h"

#include <memory>
#include <utility>

#include <fmt/core.h>

#include "core/http/decoding/content_decoding.h"
#include "core/processing/large_body/pretty_bound.h"
#include "core/processing/large_body/xml_pretty.h"
#include "core/proxy/store/exchange_records.h"
#include "core/reader/record_table.h"
#include "core/runtime/blocking.h"
#include "core/util/text.h"
#include "core/util/utf8.h"
#include "core/capture/body_analysis.h"

namespace corvanite {

using reader::field;
using reader::Presence;

const reader::RecordSpec<ProxyBodyView>& describe_record(reader::tag<ProxyBodyView>) {
  static constexpr std::array kFields{
      CORV_FIELD(ProxyBodyView, size, Presence::Defaulted, "Bytes on the wire."),
      field<&ProxyBodyView::stored>(
          "stored", Presence::Defaulted,
          "Bytes kept (less than `size` when the body was larger than the capture limit)."),
      CORV_FIELD(ProxyBodyView, kind),
      CORV_FIELD(ProxyBodyView, content_encoding, Presence::Defaulted, "`gzip`, `br`, ... as sent."),
      CORV_FIELD(ProxyBodyView, decode_error, Presence::Defaulted,
                 "Set when the body could not be decompressed for display."),
      CORV_FIELD(ProxyBodyView, text, Presence::Defaulted,
                 "Pretty JSON, the text, or a hex dump for binary bodies."),
      CORV_FIELD(ProxyBodyView, truncated),
      CORV_FIELD(ProxyBodyView, is_binary),
      CORV_FIELD(ProxyBodyView, json_error),
      field<&ProxyBodyView::xml_error>(
          "xml_error", Presence::Defaulted,
          "Set when an XML body could not be pretty-printed; `text` is then the raw text."),
  };
  static constexpr reader::RecordSpec<ProxyBodyView> kSpec{
      "ProxyBodyView", kFields,
      "A request or response body prepared for the inspector by the engine (at most 256 KB of text)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ProxyBodyView)

namespace {

//! What the pool makes of the bytes shown: their kind and their text.
struct BodyViewReading {
  WebhookBodyKind kind;
  BodyAnalysis analysis;
  std::optional<std::string> xml_error;
};

//! An XML body's text is the printer's re-indented document, cut to the display limit
//! like every other text; markup that does not read leaves the raw text with a note.
void pretty_print_xml_text(std::string_view shown, BodyViewReading& reading) {
  auto pretty = pretty_print_xml(shown, max_pretty_bytes(shown.size()));
  if (!pretty) {
    reading.xml_error =
        pretty.error().stop == XmlPrettyStop::Malformed
            ? fmt::format("Could not pretty-print the XML ({}); showing the raw text.", pretty.error().message)
            : std::string("Nested too deeply to show formatted; showing the raw text.");
    return;
  }
  BodyAnalysis& analysis = reading.analysis;
  analysis.body_text_truncated = pretty->size() > kDisplayTextMaxBytes;
  pretty->resize(utf8_prefix(*pretty, kDisplayTextMaxBytes).size());
  analysis.body_text = std::move(*pretty);
}

}  // namespace

std::string body_content_encoding(const std::vector<KeyValueRow>& headers) {
  for (const auto& row : headers) {
    if (ascii_lower(row.key) == "content-encoding") return ascii_lower(trim_unicode_whitespace(row.value));
  }
  return {};
}

boost::asio::awaitable<Result<ProxyBodyView>> build_proxy_body_view(boost::asio::thread_pool& pool,
                                                                     std::string stored,
                                                                     std::vector<KeyValueRow> headers,
                                                                     std::string content_type, std::uint32_t size) {
  ProxyBodyView view;
  view.size = size;
  view.stored = saturated_u32(stored.size());
  view.content_encoding = body_content_encoding(headers);
  const std::size_t stored_count = stored.size();
  const bool whole_body_kept = stored_count >= size;
  SharedBytes shown = std::make_shared<const std::string>(std::move(stored));

  bool cut_at_limit = false;
  if (!view.content_encoding.empty() && view.content_encoding != "identity" && stored_count > 0) {
    DecodedBody decoded =
        co_await read_decoded_body(pool, shown, view.content_encoding, kBodyViewMaxDecodedBytes, &cut_at_limit);
    if (decoded) {
      shown = std::move(*decoded);
    } else if (whole_body_kept) {
      view.decode_error = std::move(decoded).error();
    } else {
      view.decode_error = fmt::format("Only the first {} bytes were kept, so the {} body cannot be decompressed ({})",
                                      stored_count, view.content_encoding, decoded.error());
    }
  }
  // Recognising the kind reads every byte shown (up to the decoded limit), so it runs on
  // the pool with the text. A body that did not decode is shown as its bytes.
  auto read_for_display = [undecodable = view.decode_error.has_value(), content_type = std::move(content_type),
                           shown]() -> Result<BodyViewReading> {
    const WebhookBodyKind kind = undecodable ? WebhookBodyKind::Binary : classify_body_kind(content_type, *shown);
    BodyViewReading reading{kind, analyse_body_for_display(kind, *shown), std::nullopt};
    if (kind == WebhookBodyKind::Xml) pretty_print_xml_text(*shown, reading);
    return reading;
  };
  Result<BodyViewReading> reading = co_await spawn_blocking(pool, std::move(read_for_display));
  if (!reading) co_return std::unexpected(std::move(reading).error());
  view.kind = reading->kind;
  BodyAnalysis* analysis = &reading->analysis;
  view.text = std::move(analysis->body_text);
  // A decoding stopped at the view's limit shows only the beginning of the content.
  view.truncated = analysis->body_text_truncated || cut_at_limit;
  view.is_binary = analysis->body_is_binary;
  view.json_error = std::move(analysis->json_error);
  view.xml_error = std::move(reading->xml_error);
  co_return view;
}

}  // namespace corvanite
