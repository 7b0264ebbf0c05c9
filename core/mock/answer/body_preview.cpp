/*
 * Cuts a body by bytes before making it UTF-8, so only the kept part is converted.
 */
#include "core/mock/answer/body_preview.h"

#include "core/util/utf8.h"

namespace corvanite {

MockBodyPreview mock_body_preview(std::string_view body) {
  return {utf8_lossy(body.substr(0, kMockBodyPreviewBytes)), body.size() > kMockBodyPreviewBytes};
}

}  // namespace corvanite
