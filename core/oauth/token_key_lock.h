#pragma once
// One refresh at a time per token key. Sends and the refresh command that meet the same
// expired token queue here; whoever comes second re-reads the store and finds the token
// that the first one obtained, instead of spending the refresh token a second time (a
// server that rotates refresh tokens revokes the whole family on reuse).

#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/error.h"

namespace corvanite {

struct TokenKeyLockEntry;

//! Ownership of one key's lock; released (handed to the next waiter, in arrival order)
//! when destroyed.
class TokenKeyGuard {
 public:
  TokenKeyGuard() = default;
  TokenKeyGuard(std::string key, std::shared_ptr<TokenKeyLockEntry> entry);
  TokenKeyGuard(TokenKeyGuard&& other) noexcept = default;
  TokenKeyGuard& operator=(TokenKeyGuard&& other) noexcept;
  TokenKeyGuard(const TokenKeyGuard&) = delete;
  TokenKeyGuard& operator=(const TokenKeyGuard&) = delete;
  ~TokenKeyGuard();

 private:
  void release();
  std::string key_;
  std::shared_ptr<TokenKeyLockEntry> entry_;
};

//! Waits (without blocking a thread) until no other task holds the key's lock. The wait
//! is cancellable through the caller's cancellation slot; a cancelled wait holds nothing
//! and answers Cancelled.
boost::asio::awaitable<Result<TokenKeyGuard>> lock_token_key(std::string key);

}  // namespace corvanite
