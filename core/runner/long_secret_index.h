#pragma once
// Long secrets a run takes in one send after another (a data file with a token per row), kept
// small: each secret's bytes once in one buffer, found in a text through a hash of its last
// kSecretWindowBytes bytes. A trie of every secret holds a node of tens of bytes for each
// byte of each secret; here a secret costs its bytes and about 40 more, so that a run of
// the iteration limit's rows, each with secrets of its own, keeps them all in a few tens
// of MB. Taking a secret in costs the same however many came before; a text is scanned
// once, one hash probe a byte, whatever their number. The runs a text's scan covers are
// those SecretScrubber::cover over the same secrets gives, byte for byte.
// The cost grows with the secrets that share their last kSecretWindowBytes bytes (the forms
// of one secret do, a few each); secrets a run's sends bring rarely do beyond those.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/http/secret_scrub.h"

namespace corvanite {

//! The shortest secret the index takes: the bytes of a secret it hashes.
inline constexpr std::size_t kSecretWindowBytes = 16;

//! Not thread-safe: its owner guards it (RunRecordMask).
class LongSecretIndex {
 public:
  //! Takes in `secret` (at least kSecretWindowBytes long) unless it holds it already;
  //! whether it was new.
  bool add(std::string_view secret);
  bool empty() const { return entries_.empty(); }
  //! The distinct secrets taken in.
  std::size_t size() const { return entries_.size(); }
  //! As SecretScrubber::cover over the same secrets: appends the runs of `text` that
  //! occurrences cover, in order, those that overlap as one.
  void cover(std::string_view text, std::vector<SecretScrubber::Run>& runs) const;

 private:
  struct Entry {
    std::uint64_t offset = 0;  //!< of its bytes in bytes_
    std::uint32_t length = 0;
    std::uint32_t next = 0;  //!< the next entry of its window, as index + 1; 0 for none
  };
  struct Slot {
    std::uint64_t hash = 0;  //!< of the window its entries end with
    std::uint32_t head = 0;  //!< its latest entry, as index + 1; 0 for an empty slot
  };

  //! The slot that holds `hash`, or the empty one where it goes.
  std::size_t slot_of(std::uint64_t hash) const;
  void grow();

  std::string bytes_;           //!< every secret's bytes, one after another
  std::vector<Entry> entries_;  //!< one a secret
  std::vector<Slot> slots_;     //!< open addressing, a power of two, at most half used
  std::size_t used_slots_ = 0;
};

}  // namespace corvanite
