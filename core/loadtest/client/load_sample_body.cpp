#include "core/loadtest/client/load_sample_body.h"

#include <algorithm>

#include "core/http/stored_result.h"
#include "core/loadtest/client/load_response.h"

namespace corvanite {

std::size_t load_kept_body_bytes(const StorageMask* mask) {
  if (mask == nullptr || !mask->masks_answers()) return kLoadKeptBodyBytes;
  std::size_t longest = 0;
  for (const std::string& secret : mask->answer_patterns()) longest = std::max(longest, secret.size());
  return kLoadKeptBodyBytes + longest - 1;
}

std::string load_sample_body(std::string_view kept, const StorageMask* mask) {
  if (mask == nullptr || !mask->masks_answers() || kept.size() <= kLoadKeptBodyBytes) {
    std::string_view shown = kept.substr(0, kLoadKeptBodyBytes);
    return mask ? mask->answer_text(shown) : std::string(shown);
  }
  // The sample ends at byte kLoadKeptBodyBytes, or past it at the end of a secret that
  // starts before it: the bytes after that are not the sample's, and could hold the first
  // bytes of a secret the kept bytes cut off.
  std::size_t end = kLoadKeptBodyBytes;
  for (const std::string& secret : mask->answer_patterns()) {
    const std::size_t first = kLoadKeptBodyBytes >= secret.size() ? kLoadKeptBodyBytes - secret.size() + 1 : 0;
    for (std::size_t at = kept.find(secret, first); at != std::string_view::npos && at < kLoadKeptBodyBytes;
         at = kept.find(secret, at + 1)) {
      end = std::max(end, at + secret.size());
    }
  }
  std::string masked = mask->answer_text(kept.substr(0, end));
  if (masked.size() > kLoadKeptBodyBytes) masked.resize(kLoadKeptBodyBytes);
  return masked;
}

}  // namespace corvanite
