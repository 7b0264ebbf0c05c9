#include "desktop/shell/gtk_shell.h"

#include <cstdio>
#include <memory>
#include <mutex>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <spdlog/spdlog.h>
#include <webkit2/webkit2.h>

#include "core/runner/cron/health_check_alerts.h"
#include "core/runtime/runtime.h"
#include "desktop/bridge/call_router.h"
#include "desktop/headless/bridge_call_frame.h"
#include "desktop/shell/app_config.h"
#include "desktop/shell/gtk_dialogs.h"
#include "desktop/shell/libnotify_notifier.h"
#include "desktop/shell/page_policy.h"
#include "desktop/shell/window_icon.h"
#include "desktop/shell/window_state.h"

namespace corvanite::desktop {
namespace {

// The bridge lives in a script world of its own, injected into the app's top-level
// document only. Calls reach it by window.postMessage from that same window; a frame
// inside the page is another window and is ignored. Host frames go back the same way.
constexpr const char* kBridgeWorld = "corvanite";
constexpr const char* kHandlerName = "corvanite";
constexpr const char* kBridgeWorldScript = R"JS((() => {
  const handler = window.webkit.messageHandlers.corvanite;
  window.addEventListener("message", (event) => {
    if (event.source !== window) return;
    const data = event.data;
    if (data && typeof data.corvaniteCall === "string") handler.postMessage(data.corvaniteCall);
  });
  window.__corvaniteDeliver = (texts) => window.postMessage({ corvaniteHostFrames: texts }, "*");
})();)JS";
// In the page's own world: tells the interface which transport to use.
constexpr const char* kPageWorldScript = R"JS(window.__CORVANITE_HOST__ = "webkit";)JS";

//! Runs `fn` on the GTK main thread.
template <class F>
void on_main_thread(F fn) {
  auto* heap = new F(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<F*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<F*>(data); });
}

struct Shell;

//! The channels and replies of one loaded page. A new page load gets a new transport;
//! frames for the old page are then dropped.
class PageTransport : public ChannelTransport, public std::enable_shared_from_this<PageTransport> {
 public:
  explicit PageTransport(WebKitWebView* view) : view_(view) {}

  void deliver_channel_frame(std::uint32_t channel_id, std::string frame_json) override {
    send_frame(fmt::format(R"({{"t":"ch","ch":{},"frame":{}}})", channel_id, frame_json));
  }

  //! Any thread. Frames that arrive before the main loop gets to them go to the page
  //! together, in order, in one script call.
  void send_frame(std::string frame) {
    {
      std::lock_guard lock(mutex_);
      pending_.push_back(std::move(frame));
      if (flush_scheduled_) return;
      flush_scheduled_ = true;
    }
    std::weak_ptr<PageTransport> weak = weak_from_this();
    on_main_thread([weak] {
      if (auto self = weak.lock()) self->flush();
    });
  }

  void detach() {
    view_ = nullptr;
    std::lock_guard lock(mutex_);
    pending_.clear();
  }

 private:
  //! Largest script handed to the web view at once; a longer batch is split.
  static constexpr std::size_t kMaxScriptBytes = 4 * 1024 * 1024;

  void flush() {
    std::vector<std::string> frames;
    {
      std::lock_guard lock(mutex_);
      frames.swap(pending_);
      flush_scheduled_ = false;
    }
    if (!view_) return;
    std::string script;
    auto run = [&] {
      if (script.empty()) return;
      script += "])";
      webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), kBridgeWorld,
                                          nullptr, nullptr, nullptr, nullptr);
      script.clear();
    };
    for (const auto& frame : frames) {
      script += script.empty() ? "__corvaniteDeliver([" : ",";
      script += nlohmann::json(frame).dump();  // a JS string literal holding the frame
      if (script.size() >= kMaxScriptBytes) run();
    }
    run();
  }

  std::mutex mutex_;
  std::vector<std::string> pending_;
  bool flush_scheduled_ = false;
  WebKitWebView* view_;  // main thread only
};

std::string encode_reply(std::uint32_t id, CommandReply& reply) {
  using nlohmann::ordered_json;
  ordered_json out;
  std::visit(
      [&](auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, JsonReply>) out = {{"t", "ok"}, {"id", id}, {"value", std::move(r.value)}};
        else if constexpr (std::is_same_v<R, ErrorReply>) out = {{"t", "err"}, {"id", id}, {"error", std::move(r.value)}};
        else if constexpr (std::is_same_v<R, Rejection>) out = {{"t", "reject"}, {"id", id}, {"text", std::move(r.text)}};
        else {
          gchar* b64 = g_base64_encode(r.bytes.data(), r.bytes.size());
          out = {{"t", "bytes"}, {"id", id}, {"b64", b64}};
          g_free(b64);
        }
      },
      reply);
  return out.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

struct Shell : AppHandle {
  CoreEngine* engine = nullptr;
  std::shared_ptr<const AssetTable> assets;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::shared_ptr<PageTransport> transport;
  CallRouter router;
  std::filesystem::path state_path;
  WindowState state;

  //! When set-up finished; the start-up task counts its 6 seconds from here.
  std::chrono::steady_clock::time_point setup_done;

  //! app_ready, from any thread.
  void show_main_window() override { show_main_window_because("app_ready"); }

  //! Shows and focuses the window unless it is already visible. Logs why it appeared.
  void show_main_window_because(const char* reason) {
    on_main_thread([this, reason] {
      if (!window || gtk_widget_get_visible(window)) return;
      gtk_widget_show(window);
      gtk_window_present(GTK_WINDOW(window));
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - setup_done);
      spdlog::info("main window shown by {} {} ms after set-up", reason, ms.count());
    });
  }

  //! A later start of the program: restore, show and focus, always.
  void bring_main_window_forward() {
    on_main_thread([this] {
      if (!window) return;
      gtk_window_deiconify(GTK_WINDOW(window));
      gtk_widget_show(window);
      gtk_window_present(GTK_WINDOW(window));
    });
  }

  void handle_script_message(const std::string& text) {
    // The headless bridge's frame reader: the same nesting bound and repeated-key checks.
    std::optional<BridgeCallFrame> frame = read_bridge_call_frame(text);
    if (!frame || !frame->is_call) {
      spdlog::warn("desktop bridge: ignored a message that is not a call");
      return;
    }
    const std::uint32_t id = frame->id;
    CommandCall call;
    call.name = std::move(frame->cmd);
    call.args = std::move(frame->args);
    call.channels = transport;
    call.window_label = std::string(kAppConfig.main_window.label);
    std::weak_ptr<PageTransport> page = transport;
    call.reply = ReplyHandle([page, id](CommandReply reply) {
      if (auto t = page.lock()) t->send_frame(encode_reply(id, reply));
    });
    router.route(std::move(call));
  }

  void remember_geometry() {
    if (!window || !gtk_widget_get_visible(window)) return;
    GdkWindow* gdk = gtk_widget_get_window(window);
    const auto flags = gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
    state.maximized = flags & GDK_WINDOW_STATE_MAXIMIZED;
    state.fullscreen = flags & GDK_WINDOW_STATE_FULLSCREEN;
    state.decorations = gtk_window_get_decorated(GTK_WINDOW(window));
    if (!state.maximized && !state.fullscreen) {
      int w = 0, h = 0, x = 0, y = 0;
      gtk_window_get_size(GTK_WINDOW(window), &w, &h);
      gtk_window_get_position(GTK_WINDOW(window), &x, &y);
      state.width = w;
      state.height = h;
      state.x = x;
      state.y = y;
    }
  }
};

bool is_app_uri(std::string_view uri) {
  return uri.starts_with(kAppScheme) && uri.substr(kAppScheme.size()).starts_with("://");
}

void serve_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  PageResponse page = answer_page_request(*shell->assets, path ? path : "/");
  GBytes* bytes = g_bytes_new(page.body.data(), page.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(page.body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(page.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, page.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The type goes in the header map too: under nosniff WebKit reads it from there and
  // refuses a style sheet without it.
  soup_message_headers_append(headers, "Content-Type", page.content_type.c_str());
  for (const auto& [name, value] : page_security_headers(page.body, page.content_type)) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;  // responses: the default handling
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const std::string uri = webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (is_app_uri(uri) || uri == "about:blank" || uri == "about:srcdoc")) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Everything else leaves the app: web addresses open in the user's browser when the
  // user asked for them; other schemes are never opened.
  webkit_policy_decision_ignore(decision);
  if (webkit_navigation_action_is_user_gesture(action) && is_openable_web_url(uri) && shell->router.plugins.open_url) {
    if (auto opened = shell->router.plugins.open_url(uri); !opened) spdlog::warn("{}", opened.error().message);
  }
  return TRUE;
}

void script_message_received(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  // Only the app's own page: a navigation elsewhere is refused, and the bridge world
  // exists only in the top-level document of the app scheme.
  const char* uri = shell->view ? webkit_web_view_get_uri(shell->view) : nullptr;
  if (!uri || !is_app_uri(uri)) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  shell->handle_script_message(text);
  g_free(text);
}

void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  if (event != WEBKIT_LOAD_COMMITTED) return;
  // A new document: the old page's channels and pending replies go nowhere.
  if (shell->transport) shell->transport->detach();
  shell->transport = std::make_shared<PageTransport>(view);
}

gboolean web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
  spdlog::error("the web view's process ended; reloading the page");
  webkit_web_view_reload(view);
  return FALSE;
}

gboolean window_configure(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<Shell*>(data)->remember_geometry();
  return FALSE;
}

gboolean window_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  shell->remember_geometry();
  save_window_state(shell->state_path, shell->state);
  return FALSE;
}

//! The window's icon at the theme's dialog-icon size; without one the window has none and
//! the log says why.
void set_default_window_icon(GtkWindow* window, const AssetTable& assets) {
  int width = 0, height = 0;
  if (!gtk_icon_size_lookup(GTK_ICON_SIZE_DIALOG, &width, &height)) width = 0;
  auto icon = window_icon_from_assets(assets, width);
  if (!icon) {
    spdlog::warn("{}{}", kWindowIconFailure, icon.error().message);
    return;
  }
  GBytes* pixels = g_bytes_new(icon->rgba.data(), icon->rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
                                                static_cast<int>(icon->height), static_cast<int>(icon->width * 4));
  g_bytes_unref(pixels);
  gtk_window_set_icon(window, pixbuf);
  g_object_unref(pixbuf);
}

}  // namespace

int run_desktop_window(CoreEngine& engine, std::shared_ptr<const AssetTable> assets, InstanceLock& instance) {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "Running Corvanite failed: cannot open a display (use --serve on a machine without one)\n");
    return 101;
  }
  static Shell shell;
  shell.engine = &engine;
  subscribe_health_check_alerts(engine, libnotify_notifier());
  shell.assets = std::move(assets);
  shell.router.table = &app_command_table();
  shell.router.env = CommandEnv{&engine, &shell, engine.runtime.get()};
  shell.router.plugins.open_url = open_url_with_xdg_open;
  shell.state_path = window_state_path();

  // Web view data (local storage with the theme) stays with the app's data.
  const auto webview_dir = (engine.data_dir / "webview").string();
  const auto webview_cache = (engine.data_dir / "webview" / "cache").string();
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", webview_dir.c_str(), "base-cache-directory", webview_cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
  const std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_app_scheme, &shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::corvanite", G_CALLBACK(script_message_received), &shell);
  webkit_user_content_manager_register_script_message_handler_in_world(content, kHandlerName, kBridgeWorld);
  const std::string allow = scheme + "://*/*";
  const gchar* allow_list[] = {allow.c_str(), nullptr};
  WebKitUserScript* bridge_script = webkit_user_script_new_for_world(
      kBridgeWorldScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld,
      allow_list, nullptr);
  WebKitUserScript* page_script = webkit_user_script_new(kPageWorldScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, bridge_script);
  webkit_user_content_manager_add_script(content, page_script);
  webkit_user_script_unref(bridge_script);
  webkit_user_script_unref(page_script);

  shell.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(shell.view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // Copying goes through navigator.clipboard on a user gesture; pages get no free access.
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  g_signal_connect(shell.view, "decide-policy", G_CALLBACK(decide_policy), &shell);
  g_signal_connect(shell.view, "load-changed", G_CALLBACK(load_changed), &shell);
  g_signal_connect(shell.view, "web-process-terminated", G_CALLBACK(web_process_terminated), &shell);

  const auto& ws = kAppConfig.main_window;
  shell.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  const std::string title(ws.title);
  gtk_window_set_title(GTK_WINDOW(shell.window), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(shell.window), ws.width, ws.height);
  GdkGeometry hints{};
  hints.min_width = ws.min_width;
  hints.min_height = ws.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(shell.window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  set_default_window_icon(GTK_WINDOW(shell.window), *shell.assets);
  if (auto saved = load_window_state(shell.state_path)) {
    shell.state = *saved;
    if (saved->width >= ws.min_width && saved->height >= ws.min_height)
      gtk_window_set_default_size(GTK_WINDOW(shell.window), saved->width, saved->height);
    if (saved->x && saved->y) gtk_window_move(GTK_WINDOW(shell.window), *saved->x, *saved->y);
    gtk_window_set_decorated(GTK_WINDOW(shell.window), saved->decorations);
    if (saved->maximized) gtk_window_maximize(GTK_WINDOW(shell.window));
    if (saved->fullscreen) gtk_window_fullscreen(GTK_WINDOW(shell.window));
  }
  gtk_container_add(GTK_CONTAINER(shell.window), GTK_WIDGET(shell.view));
  g_signal_connect(shell.window, "configure-event", G_CALLBACK(window_configure), &shell);
  g_signal_connect(shell.window, "delete-event", G_CALLBACK(window_delete), &shell);
  g_signal_connect(shell.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  add_gtk_dialog_handlers(shell.router.plugins, GTK_WINDOW(shell.window));
  // Realised but not shown: the page loads and renders while the window stays hidden.
  gtk_widget_show(GTK_WIDGET(shell.view));

  instance.listen([] { shell.bring_main_window_forward(); });

  const std::string start_url = scheme + "://main/" + std::string(ws.url);
  webkit_web_view_load_uri(shell.view, start_url.c_str());

  // The page shows the window through app_ready; if it never does, this does.
  shell.setup_done = std::chrono::steady_clock::now();
  boost::asio::co_spawn(
      engine.runtime->executor(),
      []() -> boost::asio::awaitable<void> {
        boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor,
                                        std::chrono::seconds(kStartupShowDelaySeconds));
        co_await timer.async_wait(boost::asio::use_awaitable);
        shell.show_main_window_because("the start-up timer");
      },
      boost::asio::detached);

  gtk_main();
  if (shell.transport) shell.transport->detach();
  shell.window = nullptr;
  engine.runtime->shutdown();
  g_object_unref(content);
  g_object_unref(context);
  g_object_unref(data_manager);
  return 0;
}

}  // namespace corvanite::desktop
