#include "core/runner/long_secret_index.h"

#include <algorithm>
#include <cstring>

namespace corvanite {

namespace {

//! The base of the window hash: a polynomial in the window's bytes, modulo 2^64. A hash
//! only chooses the entries to compare; equal windows always hash the same.
constexpr std::uint64_t kBase = 0x100000001B3ULL;

//! kBase to the power kSecretWindowBytes - 1: the weight of a window's first byte.
constexpr std::uint64_t first_byte_weight() {
  std::uint64_t weight = 1;
  for (std::size_t i = 1; i < kSecretWindowBytes; ++i) weight *= kBase;
  return weight;
}

std::uint64_t window_hash(const char* window) {
  std::uint64_t hash = 0;
  for (std::size_t i = 0; i < kSecretWindowBytes; ++i) hash = hash * kBase + static_cast<unsigned char>(window[i]);
  return hash;
}

//! The hash of the window one byte on: `out` leaves it at the front, `in` joins at the back.
std::uint64_t rolled(std::uint64_t hash, char out, char in) {
  return (hash - static_cast<unsigned char>(out) * first_byte_weight()) * kBase + static_cast<unsigned char>(in);
}

//! The slot a hash starts looking at, in a table of `mask + 1` slots.
std::size_t home_slot(std::uint64_t hash, std::size_t mask) {
  hash ^= hash >> 31;
  hash *= 0x9E3779B97F4A7C15ULL;
  return static_cast<std::size_t>(hash >> 17) & mask;
}

}  // namespace

std::size_t LongSecretIndex::slot_of(std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = home_slot(hash, mask);; slot = (slot + 1) & mask) {
    if (slots_[slot].head == 0 || slots_[slot].hash == hash) return slot;
  }
}

void LongSecretIndex::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
  for (const Slot& slot : old) {
    if (slot.head != 0) slots_[slot_of(slot.hash)] = slot;
  }
}

bool LongSecretIndex::add(std::string_view secret) {
  if (secret.size() < kSecretWindowBytes) return false;
  if (2 * (used_slots_ + 1) > slots_.size()) grow();
  const std::uint64_t hash = window_hash(secret.data() + secret.size() - kSecretWindowBytes);
  Slot& slot = slots_[slot_of(hash)];
  for (std::uint32_t at = slot.head; at != 0; at = entries_[at - 1].next) {
    const Entry& entry = entries_[at - 1];
    if (entry.length == secret.size() && std::memcmp(bytes_.data() + entry.offset, secret.data(), secret.size()) == 0) {
      return false;
    }
  }
  if (slot.head == 0) {
    slot.hash = hash;
    ++used_slots_;
  }
  entries_.push_back(Entry{bytes_.size(), static_cast<std::uint32_t>(secret.size()), slot.head});
  bytes_.append(secret);
  slot.head = static_cast<std::uint32_t>(entries_.size());
  return true;
}

void LongSecretIndex::cover(std::string_view text, std::vector<SecretScrubber::Run>& runs) const {
  if (entries_.empty() || text.size() < kSecretWindowBytes) return;
  // As SecretScrubber::cover: at each end, the longest secret ending there; the runs merged
  // where they overlap, only this text's.
  const std::size_t own = runs.size();
  std::uint64_t hash = window_hash(text.data());
  for (std::size_t end = kSecretWindowBytes;; ++end) {
    std::size_t longest = 0;
    for (std::uint32_t at = slots_[slot_of(hash)].head; at != 0; at = entries_[at - 1].next) {
      const Entry& entry = entries_[at - 1];
      if (entry.length <= longest || entry.length > end) continue;
      if (std::memcmp(text.data() + end - entry.length, bytes_.data() + entry.offset, entry.length) == 0) {
        longest = entry.length;
      }
    }
    if (longest != 0) {
      std::size_t start = end - longest;
      while (runs.size() > own && runs.back().second > start) {
        start = std::min(start, runs.back().first);
        runs.pop_back();
      }
      runs.emplace_back(start, end);
    }
    if (end == text.size()) break;
    hash = rolled(hash, text[end - kSecretWindowBytes], text[end]);
  }
}

}  // namespace corvanite
