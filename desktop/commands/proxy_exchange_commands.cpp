#include "desktop/commands/proxy_exchange_commands.h"

#include <memory>
#include <string>

#include "core/proxy/proxy_server.h"
#include "core/proxy/store/exchange_feed.h"
#include "core/proxy/store/exchange_store.h"
#include "core/proxy/views/exchange_as_request.h"
#include "core/proxy/views/exchange_detail.h"
#include "core/runtime/runtime.h"
#include "desktop/bridge/binder.h"

namespace corvanite::desktop {

namespace {

std::uint32_t subscribe_to_proxy(Channel<ProxyEvent> on_event, const CoreEngine& engine) {
  const std::uint64_t id = subscribe_proxy_events(*engine.proxy, engine.runtime, proxy_event_sender(std::move(on_event)));
  return static_cast<std::uint32_t>(id);
}

void unsubscribe_from_proxy(std::uint32_t subscription_id, const CoreEngine& engine) {
  unsubscribe_proxy_events(*engine.proxy, subscription_id);
}

std::vector<ProxyExchangeSummary> list_proxy_exchanges(std::uint32_t limit, const CoreEngine& engine) {
  return list_exchange_summaries(*engine.proxy, limit);
}

boost::asio::awaitable<Result<ProxyExchangeDetail>> open_proxy_exchange(std::string exchange_id, CoreEngine engine) {
  co_return co_await proxy_exchange_detail(*engine.proxy, engine.runtime->blocking_pool(), std::move(exchange_id));
}

bool delete_proxy_exchange(std::string exchange_id, const CoreEngine& engine) {
  return delete_exchange(*engine.proxy, exchange_id);
}

void clear_proxy_exchanges(const CoreEngine& engine) { clear_exchanges(*engine.proxy); }

boost::asio::awaitable<Result<WebhookRequestDraft>> exchange_as_request(std::string exchange_id, CoreEngine engine) {
  co_return co_await proxy_exchange_as_request(*engine.proxy, engine.runtime->blocking_pool(), std::move(exchange_id),
                                               engine.data_dir / "proxy" / "attachments");
}

}  // namespace

std::vector<CommandRow> proxy_exchange_command_rows() {
  std::vector<CommandRow> rows;
  rows.push_back(bind_command<&subscribe_to_proxy>(
      "proxy_subscribe", {"onEvent"}, "Stream captured exchanges (coalesced every 60 ms) and status changes."));
  rows.push_back(bind_command<&unsubscribe_from_proxy>("proxy_unsubscribe", {"subscriptionId"}, ""));
  rows.push_back(bind_command<&list_proxy_exchanges>("proxy_list_exchanges", {"limit"},
                                                     "Captured exchanges, newest first."));
  rows.push_back(bind_command<&open_proxy_exchange>(
      "proxy_exchange_detail", {"exchangeId"},
      "Headers and both bodies of one exchange (decompressed and formatted in C++)."));
  rows.push_back(bind_command<&delete_proxy_exchange>("proxy_delete_exchange", {"exchangeId"}, ""));
  rows.push_back(bind_command<&clear_proxy_exchanges>("proxy_clear", {}, ""));
  rows.push_back(bind_command<&exchange_as_request>(
      "proxy_exchange_as_request", {"exchangeId"},
      "A captured request as a request tab (Save to Collection / Open in Request Builder)."));
  return rows;
}

SubscriberList<ProxyEvent>::Callback proxy_event_sender(Channel<ProxyEvent> channel) {
  auto shared = std::make_shared<Channel<ProxyEvent>>(std::move(channel));
  return [shared](ProxyEvent event) { return shared->send_json_text(proxy_event_json(event)); };
}

}  // namespace corvanite::desktop
