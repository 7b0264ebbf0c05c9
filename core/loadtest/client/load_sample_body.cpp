#include "core/loadtest/client/load_sample_body.h"

#include <algorithm>
#include <vector>

#include "core/http/stored_result.h"
#include "core/loadtest/client/load_response.h"

namespace corvanite {

std::size_t load_kept_body_bytes(const StorageMask* mask) {
  if (mask == nullptr || !mask->masks_answers()) return kLoadKeptBodyBytes;
  return kLoadKeptBodyBytes + mask->longest_answer_form() - 1;
}

std::string load_sample_body(std::string_view kept, const StorageMask* mask) {
  if (mask == nullptr || !mask->masks_answers()) return std::string(kept.substr(0, kLoadKeptBodyBytes));
  // The sample ends at byte kLoadKeptBodyBytes, or past it at the end of a secret that
  // starts before it: the bytes after that are not the sample's, and could hold the first
  // bytes of a secret the kept bytes cut off.
  std::vector<MaskedPlace> places = mask->answer_places(kept);
  std::erase_if(places, [](const MaskedPlace& place) { return place.begin >= kLoadKeptBodyBytes; });
  const std::size_t end = std::max(places.empty() ? std::size_t{0} : places.back().end, kLoadKeptBodyBytes);
  std::string masked = AnswerScrubber::replaced(kept.substr(0, std::min(end, kept.size())), places);
  if (masked.size() > kLoadKeptBodyBytes) masked.resize(kLoadKeptBodyBytes);
  return masked;
}

}  // namespace corvanite
