#include "core/runner/run_record_mask.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/http/stored_result.h"

namespace corvanite {

using ojson = nlohmann::ordered_json;

namespace {

//! A secret as it stands inside a JSON string: the JSON text of the string, quotes left off;
//! none where that is the secret itself or it is not UTF-8.
std::optional<std::string> json_escaped(const std::string& secret) {
  // Most secrets hold nothing JSON escapes: no copy is written for them.
  if (std::none_of(secret.begin(), secret.end(),
                   [](char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; })) {
    return std::nullopt;
  }
  std::string text;
  try {
    text = ojson(secret).dump(-1, ' ', false, ojson::error_handler_t::strict);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return text.substr(1, text.size() - 2);
}

//! Whether `scrub` changes any text of `value` (keys too).
template <class Scrub>
bool json_holds_secret(const ojson& value, const Scrub& scrub) {
  if (value.is_string()) return scrub(value.get_ref<const std::string&>()).has_value();
  if (value.is_array()) {
    return std::any_of(value.begin(), value.end(), [&](const ojson& item) { return json_holds_secret(item, scrub); });
  }
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (scrub(it.key()) || json_holds_secret(it.value(), scrub)) return true;
    }
  }
  return false;
}

}  // namespace

void mask_json_texts(ojson& value, const std::function<std::optional<std::string>(std::string_view)>& mask) {
  if (value.is_string()) {
    if (auto masked = mask(value.get_ref<const std::string&>())) value = std::move(*masked);
  } else if (value.is_array()) {
    for (ojson& item : value) mask_json_texts(item, mask);
  } else if (value.is_object()) {
    // The keys the mask leaves alone keep their names; a masked one takes the first free
    // name of "<masked>", "<masked> (2)", … in member order.
    std::vector<std::optional<std::string>> masked_keys;
    std::set<std::string> taken;
    for (auto it = value.begin(); it != value.end(); ++it) {
      masked_keys.push_back(mask(it.key()));
      if (!masked_keys.back()) taken.insert(it.key());
    }
    ojson out = ojson::object();
    std::size_t i = 0;
    for (auto it = value.begin(); it != value.end(); ++it, ++i) {
      ojson member = std::move(it.value());
      mask_json_texts(member, mask);
      if (!masked_keys[i]) {
        out[it.key()] = std::move(member);
        continue;
      }
      std::string key = *masked_keys[i];
      for (std::size_t n = 2; taken.contains(key); ++n) key = fmt::format("{} ({})", *masked_keys[i], n);
      taken.insert(key);
      out[key] = std::move(member);
    }
    value = std::move(out);
  }
}

void RunRecordMask::add(const StorageMask& send) { take_in({&send.long_secret_forms()}); }

void RunRecordMask::add_every_secret(const StorageMask& send) {
  take_in({&send.every_secret_form()});
}

void RunRecordMask::add_secrets(const std::vector<std::string>& secrets) { take_in({&secrets}); }

void RunRecordMask::take_in(std::initializer_list<const std::vector<std::string>*> values) {
  // Most sends know no secret: they leave the mask as it is without taking its lock.
  if (std::all_of(values.begin(), values.end(), [](const auto* list) { return list->empty(); })) return;
  // Each value as the send gave it (whatever form it stands for) and as it stands inside
  // a JSON string; repeats are left out.
  std::vector<std::string> forms;
  for (const std::vector<std::string>* list : values) {
    for (const std::string& value : *list) {
      if (value.empty()) continue;
      forms.push_back(value);
      if (auto escaped = json_escaped(value)) forms.push_back(std::move(*escaped));
    }
  }
  std::vector<std::string> short_forms;
  std::unique_lock lock(mutex_);
  for (std::string& form : forms) {
    if (form.size() >= kSecretWindowBytes) {
      long_secrets_.add(form);
    } else {
      short_forms.push_back(std::move(form));
    }
  }
  if (!short_forms.empty()) short_secrets_.add(short_forms);
}

bool RunRecordMask::empty() const {
  std::shared_lock lock(mutex_);
  return empty_locked();
}

std::optional<std::string> RunRecordMask::scrubbed(std::string_view text) const {
  // The runs of both, merged where they overlap, are one scrubber's over all their secrets.
  std::vector<SecretScrubber::Run> runs;
  long_secrets_.cover(text, runs);
  if (const auto stages = short_secrets_.snapshot()) stages->cover(text, runs);
  if (runs.empty()) return std::nullopt;
  return SecretScrubber::masked_overlapping(text, std::move(runs), kMaskedValue);
}

std::string RunRecordMask::text(std::string_view text) const {
  std::string out(text);
  mask(out);
  return out;
}

void RunRecordMask::mask(std::string& text) const {
  std::shared_lock lock(mutex_);
  if (empty_locked()) return;
  if (auto masked = scrubbed(text)) text = std::move(*masked);
}

void RunRecordMask::mask(std::optional<std::string>& text) const {
  if (text) mask(*text);
}

std::optional<ojson> RunRecordMask::json(const ojson& value) const {
  std::shared_lock lock(mutex_);
  if (empty_locked()) return std::nullopt;
  const auto scrub = [this](std::string_view text) { return scrubbed(text); };
  if (!json_holds_secret(value, scrub)) return std::nullopt;
  ojson out = value;
  mask_json_texts(out, scrub);
  return out;
}

std::string mask_send_words(std::string_view text, const StorageMask& send) {
  RunRecordMask words;
  words.add_every_secret(send);
  return words.text(text);
}

}  // namespace corvanite
