#include "core/processing/json_format/formatted_body.h"

#include <array>

#include "core/reader/record_table.h"

namespace corvanite {

const reader::RecordSpec<FormattedBody>& describe_record(reader::tag<FormattedBody>) {
  using reader::field;
  using reader::Presence;
  using F = FormattedBody;
  static constexpr std::array kFields{
      field<&F::text>("text", Presence::Required),
      field<&F::valid_json>("valid_json", Presence::Required,
                            "`false` when the body is not valid JSON (ignoring `{{variables}}`); it is still re-indented."),
      field<&F::error>("error", Presence::Required),
  };
  static constexpr reader::RecordSpec<FormattedBody> kSpec{
      "FormattedBody", kFields, "A JSON body re-indented by the engine (the Beautify action)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(FormattedBody)

}  // namespace corvanite
