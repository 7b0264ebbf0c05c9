/*
 * Ties each WebhookPart member to the key it has in the record, in one constant table that
 * describe_record hands out and beside which the type's codecs are defined. The keys are strings
 * of their own, so renaming a member does not change its key.
 */
#include "core/webhook/capture/webhook_part.h"

#include "core/reader/record_table.h"

namespace corvanite {

const reader::RecordSpec<WebhookPart>& describe_record(reader::tag<WebhookPart>) {
  using reader::field;
  using reader::Presence;
  static constexpr std::array kFields{
      field<&WebhookPart::name>("name", Presence::Required),
      field<&WebhookPart::filename>("filename", Presence::Required),
      field<&WebhookPart::content_type>("content_type", Presence::Required),
      field<&WebhookPart::size>("size", Presence::Required),
      field<&WebhookPart::text>("text", Presence::Required,
                                "UTF-8 text of the part (fields and small text files), up to 64 KB."),
      field<&WebhookPart::text_truncated>("text_truncated", Presence::Required),
      field<&WebhookPart::headers>("headers", Presence::Required),
  };
  // Static, because the function returns a reference to it.
  static constexpr reader::RecordSpec<WebhookPart> kSpec{"WebhookPart", kFields,
                                                         "One part of a `multipart/form-data` body."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(WebhookPart)

}  // namespace corvanite
