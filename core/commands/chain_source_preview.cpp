/*
 * Builds what the chain picker shows from a recorded response. Both entry points load the response
 * through load_referenced_response with the same arguments, so the preview and the value tested
 * against it come from the same lookup. get_chain_source can first store a read permission and
 * then returns a shortened copy; preview_chain_value works on the full recording and treats a
 * missing one as an error.
 */
#include "core/commands/chain_source_preview.h"

#include <fmt/format.h>

#include "core/pipeline/chain_values.h"
#include "core/context/send_context.h"
#include "core/reader/json_parser.h"
#include "core/reader/record_table.h"
#include "core/storage/collections_fs/chain_grants.h"
#include "core/util/utf8.h"

namespace corvanite {

const reader::RecordSpec<ChainSourcePreview>& describe_record(reader::tag<ChainSourcePreview>) {
  using reader::Presence;
  using R = ChainSourcePreview;
  // Static, as is kSpec below, because the function hands out a reference that must stay valid
  // after it returns.
  static constexpr std::array kFields{
      CORV_FIELD(R, request_id, Presence::Required),
      CORV_FIELD(R, recorded_at, Presence::Required),
      CORV_FIELD(R, age_secs, Presence::Required),
      CORV_FIELD(R, status_code, Presence::Required),
      CORV_FIELD(R, headers, Presence::Required),
      CORV_FIELD(R, cookies, Presence::Required),
      CORV_FIELD(R, body_preview, Presence::Required,
                 "Body text, at most 256 KB (the picker builds its tree from this)."),
      CORV_FIELD(R, body_is_json, Presence::Required),
      CORV_FIELD(R, body_preview_truncated, Presence::Required,
                 "The preview is cut off; use JSONPath + \"Test\" for values further down."),
      CORV_FIELD(R, body_size_bytes, Presence::Required),
  };
  static constexpr reader::RecordSpec<R> kSpec{
      "ChainSourcePreview", kFields,
      "What the \"Chain from request\" picker shows about a request's latest response."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ChainSourcePreview)

ChainSourcePreview chain_source_preview(const RecordedResponse& response) {
  ChainSourcePreview preview;
  preview.request_id = response.request_id;
  preview.recorded_at = response.recorded_at;
  preview.age_secs = recorded_age_secs(response.recorded_at);
  preview.status_code = response.status_code;
  preview.headers = response.headers;
  for (std::size_t i = 0; i < response.cookies.size(); ++i) {
    // The row ids come from the position (c0, c1, ...), so two cookies of the same name still get
    // different ids.
    preview.cookies.push_back(
        KeyValueRow{fmt::format("c{}", i), response.cookies[i].first, response.cookies[i].second, "", true});
  }
  const std::string_view body(response.body);
  // The bounded reader: a hostile nesting depth is "not JSON", not a deep recursion.
  preview.body_is_json = reader::parse_json_value(body).has_value();
  // The cut counts bytes and may split a multi-byte character, so utf8_lossy runs after it. The
  // JSON check above and the size below use the whole body: 300,000 bytes of valid JSON give
  // body_is_json true, a preview made from the first 262,144 bytes and the truncated flag set. A
  // body of exactly 262,144 bytes is not flagged.
  preview.body_preview = utf8_lossy(body.substr(0, kChainPreviewBodyBytes));
  preview.body_preview_truncated = body.size() > kChainPreviewBodyBytes;
  preview.body_size_bytes = body.size();
  return preview;
}

Result<std::optional<ChainSourcePreview>> get_chain_source(const SendContext& engine, std::string_view request_id,
                                                          const std::optional<std::string>& collection_id,
                                                          const std::optional<std::string>& allow_collection_id) {
  // The permission must be stored before the load, which would otherwise still refuse the other
  // collection. If storing fails, that error is returned and nothing is loaded.
  if (allow_collection_id && collection_id && engine.collections) {
    CORV_TRY(allow_chain_reads(engine.storage, *engine.collections, *collection_id, *allow_collection_id));
  }
  auto recorded =
      CORV_TRY(load_referenced_response(engine.storage, engine.collections.get(), collection_id, request_id));
  if (!recorded) return std::optional<ChainSourcePreview>();
  return std::optional<ChainSourcePreview>(chain_source_preview(*recorded));
}

Result<std::string> preview_chain_value(const SendContext& engine, std::string_view request_id, ChainSource source,
                                        std::string_view path, const std::optional<std::string>& collection_id) {
  auto recorded =
      CORV_TRY(load_referenced_response(engine.storage, engine.collections.get(), collection_id, request_id));
  if (!recorded) {
    const std::string name = request_display_name(engine.collections.get(), request_id, collection_id);
    return make_error(CoreErrorKind::NotFound, fmt::format("'{}' has not been sent yet", name));
  }
  // Reads the full recorded response, so a path can reach values beyond the end of the preview
  // text.
  return extract_chain_value(*recorded, source, path);
}

}  // namespace corvanite
