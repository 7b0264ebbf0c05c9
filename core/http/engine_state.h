#pragma once
// The HTTP engine's shared state, carried by the send context, kept free of Asio so that every
// command can include it cheaply.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/http/cookies/cookie_store.h"
#include "core/http/recent_executions.h"
#include "core/http/stream_control.h"

namespace corvanite {

class EngineTask;

//! The executions that run now, by key (an execution label or the tab's id).
class InFlightRequests {
 public:
  struct Entry {
    std::shared_ptr<EngineTask> task;
    std::shared_ptr<StreamControl> control;
  };

  //! Registers `entry`; returns the entry it replaced, whose task the caller aborts.
  std::optional<Entry> insert(const std::string& key, Entry entry);
  //! Removes the entry under `key` only while it still names `task`.
  void remove_if_task(const std::string& key, const EngineTask* task);
  std::optional<Entry> find(const std::string& key);
  std::optional<Entry> remove(const std::string& key);
  std::size_t size();

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

//! The HTTP engine's shared state: in-flight sends, recent executions and the cookie jar.
struct HttpEngineState {
  std::shared_ptr<InFlightRequests> in_flight = std::make_shared<InFlightRequests>();
  //! The last 16 executions' bodies and wire bytes (send loop).
  std::shared_ptr<RecentExecutions> recent = std::make_shared<RecentExecutions>();
  //! The persistent cookie jar (loaded from `cookies.json` at start-up; unsaved when
  //! the store has no file).
  std::shared_ptr<CookieStore> cookies = std::make_shared<CookieStore>();
};

}  // namespace corvanite
