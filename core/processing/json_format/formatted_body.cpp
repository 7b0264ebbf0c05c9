/*
 * Builds the static field table and record spec for FormattedBody, which describe_record hands out
 * by reference to callers that pass the matching tag.
 */
#include "core/processing/json_format/formatted_body.h"

#include <array>

#include "core/reader/record_table.h"

namespace corvanite {

const reader::RecordSpec<FormattedBody>& describe_record(reader::tag<FormattedBody>) {
  using reader::Presence;
  using F = FormattedBody;
  // Each entry pairs a member with its presence and, except for `text`, a description.
  static constexpr std::array kFields{
      CORV_FIELD(F, text, Presence::Required),
      CORV_FIELD(F, valid_json, Presence::Required,
                 "`false` when the body is not valid JSON (ignoring `{{variables}}`); it is still re-indented."),
      CORV_FIELD(F, error, Presence::Required,
                 "Where and why the body is not valid JSON; for a valid body too large to lay out, why it came back "
                 "as written."),
  };
  // Static like the table it takes, so the returned reference outlives the call.
  static constexpr reader::RecordSpec<FormattedBody> kSpec{
      "FormattedBody", kFields, "A JSON body re-indented by the engine (the Beautify action)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(FormattedBody)

}  // namespace corvanite
