/*
 * Turns a name into a short ASCII slug in one pass over its bytes.
 */
#include "core/util/slug.h"

#include <algorithm>

namespace corvanite {

std::string slugify(std::string_view name) {
  std::string slug;
  bool pending_dash = false;
  for (unsigned char c : name) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) {
      // The dash waits for the next kept character, so a leading or trailing run writes none.
      pending_dash = !slug.empty();
      continue;
    }
    if (pending_dash) slug += '-';
    pending_dash = false;
    slug += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (slug.size() >= kMaxSlugBytes) break;
  }
  // A dash and a letter added at 63 bytes make 65.
  slug.resize(std::min(slug.size(), kMaxSlugBytes));
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  return slug.empty() ? std::string("request") : slug;
}

}  // namespace corvanite
