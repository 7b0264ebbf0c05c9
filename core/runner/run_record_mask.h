#pragma once
// The mask of a run's record (a flow run, a data run, a schedule's check). Each send of the
// run tells it the mask of what the send stores (ExecScope::on_storage_mask), and the record
// passes through it where it is made, so that what the run stores or reports keeps no secret
// its sends used. By default it masks the long secrets of those sends (kLongSecretBytes or
// more) wherever they stand, as the other stores do; shorter ones cannot be told from words.
// A text made of the sends' own words (a failed send's message quoting its host or URL, the
// errors and tests of its scripts) also takes in every secret they knew, whatever its length.
// What the runner keeps for later steps is never masked: they read the values as they came.
//
// A run may take in a new secret at every send (a data file with a token per row), and
// every secret of the run stays masked to its end: a cell stored early may quote a secret
// a later row's send brings. So that a send's cost and the memory a secret takes stay the
// same however many sends came before, the long secrets (kSecretWindowBytes or more, all
// the record mask takes) are kept in a LongSecretIndex, a few bytes beside each secret's
// own, and the shorter ones (a send's own words) grow in stages
// (staged_secret_scrubber.h). Both mask as one SecretScrubber over every secret, byte for
// byte.

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/runner/long_secret_index.h"
#include "core/runner/staged_secret_scrubber.h"

namespace corvanite {

class StorageMask;

//! Every text of `value`, object keys too, as `mask` gives it (none: unchanged). An object
//! keeps its members in order; a masked key that meets a key already there, or another
//! masked one, becomes "<masked> (2)", "<masked> (3)" and so on, so that no member is lost;
//! keys the mask leaves alone keep their names.
void mask_json_texts(nlohmann::ordered_json& value,
                     const std::function<std::optional<std::string>(std::string_view)>& mask);

class RunRecordMask {
 public:
  //! Takes in the long secrets of one send of the run, in every form the send masks them
  //! in. Thread-safe.
  void add(const StorageMask& send);
  //! Takes in every secret one send knew, whatever its length: its own values, those its
  //! script read and the long ones; for a record made of that send's own words. Thread-safe.
  void add_every_secret(const StorageMask& send);
  //! Takes in `secrets` as they are (each of them, and as it stands inside a JSON string).
  //! Thread-safe.
  void add_secrets(const std::vector<std::string>& secrets);
  //! Whether no secret was taken in (every text is kept as it is).
  bool empty() const;
  //! `text` as the record keeps it: each secret masked, also as it stands inside a JSON
  //! string (escaped).
  std::string text(std::string_view text) const;
  void mask(std::string& text) const;
  void mask(std::optional<std::string>& text) const;
  //! A value as the record keeps it: itself when it holds no secret (not copied).
  std::optional<nlohmann::ordered_json> json(const nlohmann::ordered_json& value) const;

 private:
  void take_in(std::initializer_list<const std::vector<std::string>*> values);
  //! `text` with every secret masked; none when none stands in it. Under a shared lock.
  std::optional<std::string> scrubbed(std::string_view text) const;
  bool empty_locked() const { return long_secrets_.empty() && !short_secrets_.snapshot(); }

  //! Shared by every mask of a text, taken whole to take secrets in.
  mutable std::shared_mutex mutex_;
  //! Every secret taken in, each also in its JSON-escaped form: those of kSecretWindowBytes
  //! or more, and the shorter ones; guarded by mutex_.
  LongSecretIndex long_secrets_;
  StagedSecretScrubber short_secrets_;
};

//! `text` with each of the send's own secrets masked, whatever its length: a text made of
//! the send's own words (its failure message quoting the URL or the host it was given).
std::string mask_send_words(std::string_view text, const StorageMask& send);

}  // namespace corvanite
