#pragma once
// The mask of a flow run's record. Each send of the run tells it the mask of what the send
// stores (ExecScope::on_storage_mask), and the run's record passes through it where it is
// made: every node update as it is recorded (its output, detail and error), masked with
// what the run's sends used so far, and the summary once more at the end (every node's
// result, the run's variables and error) with all of them, so that a value a later send
// used is masked in an earlier node's record too. It masks the long secrets of those
// sends (kLongSecretBytes or more) wherever they stand; shorter ones cannot be told from
// words. The flow's context is never masked: later nodes read the values as they came.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/http/secret_scrub.h"

namespace corvanite {

class StorageMask;
struct FlowNodeUpdate;
struct FlowRunSummary;

//! Every text of `value`, object keys too, as `mask` gives it (none: unchanged). An object
//! keeps its members in order; a masked key that meets a key already there, or another
//! masked one, becomes "<masked> (2)", "<masked> (3)" and so on, so that no member is lost;
//! keys the mask leaves alone keep their names.
void mask_json_texts(nlohmann::ordered_json& value,
                     const std::function<std::optional<std::string>(std::string_view)>& mask);

//! `text` with each of the send's own secrets masked, whatever its length: a text made of
//! the send's own words (its failure message quoting the URL or the host it was given).
std::string mask_send_words(std::string_view text, const StorageMask& send);

class FlowRecordMask {
 public:
  //! Takes in the long secrets of one send of the run. Thread-safe.
  void add(const StorageMask& send);
  //! `text` as the record keeps it: each secret masked, also as it stands inside a JSON
  //! string (escaped).
  std::string text(std::string_view text) const;
  void mask(std::string& text) const;
  void mask(std::optional<std::string>& text) const;
  //! A value as the record keeps it: itself when it holds no secret (not copied).
  std::optional<nlohmann::ordered_json> json(const nlohmann::ordered_json& value) const;
  //! An update's detail, output and error.
  void mask(FlowNodeUpdate& update) const;
  //! Every node result's detail, output and error, the variables and the error.
  void mask(FlowRunSummary& summary) const;

 private:
  std::shared_ptr<const SecretScrubber> scrubber() const;

  mutable std::mutex mutex_;
  std::vector<std::string> secrets_;  //!< distinct, each also in its JSON-escaped form
  std::shared_ptr<const SecretScrubber> scrubber_;  //!< of secrets_; null while there is none
};

}  // namespace corvanite
