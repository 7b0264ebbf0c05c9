#pragma once
// A page's side of the flow event feed: the messages its channels were sent, in order,
// until it goes away. When CORVANITE_FLOW_EVENT_DUMP names a file, every message is also
// appended to it, one JSON text a line, for the interface's schema test
// (tests/schema/flow_events.test.mjs).

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/engine.h"
#include "desktop/bridge/command_call.h"
#include "desktop/bridge/command_table.h"

namespace corvanite::testing {

struct FlowFeedPage : desktop::ChannelTransport {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<nlohmann::ordered_json> messages;

  void deliver_channel_frame(std::uint32_t, std::string frame_json) override {
    auto frame = nlohmann::ordered_json::parse(frame_json);
    if (!frame.contains("message")) return;
    dump_for_schema(frame["message"].dump());
    std::lock_guard lock(mutex);
    messages.push_back(std::move(frame["message"]));
    changed.notify_all();
  }

  //! True once `n` messages have come (at most 30 s).
  bool wait_for_messages(std::size_t n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return messages.size() >= n; });
  }

  //! True once a message satisfies `holds` (at most 30 s).
  template <class Condition>
  bool wait_for_message(Condition holds) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), [&] {
      for (const auto& m : messages) {
        if (holds(m)) return true;
      }
      return false;
    });
  }

  std::vector<nlohmann::ordered_json> snapshot() {
    std::lock_guard lock(mutex);
    return messages;
  }

  std::vector<std::string> message_texts() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(m.dump());
    return out;
  }

  static void dump_for_schema(const std::string& text) {
    const char* path = std::getenv("CORVANITE_FLOW_EVENT_DUMP");
    if (path == nullptr || *path == '\0') return;
    static std::mutex dump_mutex;
    std::lock_guard lock(dump_mutex);
    std::ofstream(path, std::ios::app) << text << '\n';
  }
};

//! `flow_subscribe` from the page on its channel `channel_id`: the reply as {"ok": id} or
//! {"refused": text}.
inline nlohmann::ordered_json subscribe_flow_feed(CoreEngine& engine, desktop::AppHandle& app,
                                                  const std::shared_ptr<FlowFeedPage>& page,
                                                  std::uint32_t channel_id) {
  std::promise<desktop::CommandReply> promise;
  auto future = promise.get_future();
  desktop::CommandCall c;
  c.name = "flow_subscribe";
  c.args = desktop::arguments_from_json({{"onEvent", "__CHANNEL__:" + std::to_string(channel_id)}});
  c.channels = page;
  c.reply = desktop::ReplyHandle([&promise](desktop::CommandReply r) { promise.set_value(std::move(r)); });
  desktop::dispatch_call(desktop::app_command_table(), desktop::CommandEnv{&engine, &app, engine.runtime.get()},
                         std::move(c));
  if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return {{"timeout", true}};
  auto reply = future.get();
  if (auto* ok = std::get_if<desktop::JsonReply>(&reply)) return {{"ok", ok->value}};
  if (auto* refused = std::get_if<desktop::Rejection>(&reply)) return {{"refused", refused->text}};
  return {{"error", true}};
}

}  // namespace corvanite::testing
