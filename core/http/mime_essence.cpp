#include "core/http/mime_essence.h"

#include "core/util/text.h"

namespace corvanite {

std::string mime_essence(std::string_view content_type) {
  return ascii_lower(trim_unicode_whitespace(content_type.substr(0, content_type.find(';'))));
}

}  // namespace corvanite
