#include "core/capture/webhook_part.h"

#include "core/reader/record_table.h"

namespace corvanite {

const reader::RecordSpec<WebhookPart>& describe_record(reader::tag<WebhookPart>) {
  using reader::Presence;
  static constexpr std::array kFields{
      CORV_FIELD(WebhookPart, name, Presence::Required),
      CORV_FIELD(WebhookPart, filename, Presence::Required),
      CORV_FIELD(WebhookPart, content_type, Presence::Required),
      CORV_FIELD(WebhookPart, size, Presence::Required),
      CORV_FIELD(WebhookPart, text, Presence::Required,
                 "UTF-8 text of the part (fields and small text files), up to 64 KB."),
      CORV_FIELD(WebhookPart, text_truncated, Presence::Required),
      CORV_FIELD(WebhookPart, headers, Presence::Required),
  };
  static constexpr reader::RecordSpec<WebhookPart> kSpec{"WebhookPart", kFields,
                                                         "One part of a `multipart/form-data` body."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(WebhookPart)

}  // namespace corvanite
