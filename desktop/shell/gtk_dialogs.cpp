/*
 * Shows each dialog without blocking the main loop: a handler reads the request, builds the
 * dialog, moves request and reply into a heap record and returns. The "response" signal later
 * hands that record back, and its callback answers the call, releases the dialog and deletes the
 * record. Malformed arguments are rejected before a dialog exists.
 */
#include "desktop/shell/gtk_dialogs.h"

#include "desktop/shell/dialog_options.h"

namespace corvanite::desktop {
namespace {

struct PendingMessage {
  MessageDialogRequest request;
  ReplyHandle reply;
};

struct PendingFile {
  FileDialogRequest request;
  ReplyHandle reply;
  // The reference returned on creation, held here because a native chooser is not a widget and
  // would have no other owner; the callback gives it up.
  GtkFileChooserNative* chooser = nullptr;
};

void show_message(GtkWindow* parent, CommandCall call) {
  auto request = read_message_dialog_request(arguments_to_json(call.args));
  if (!request) {
    call.reply.reject(request.error().message);
    return;
  }
  const GtkMessageType type = request->kind == "warning" ? GTK_MESSAGE_WARNING
                              : request->kind == "error" ? GTK_MESSAGE_ERROR
                                                         : GTK_MESSAGE_INFO;
  // The text goes in through "%s" so that a percent sign in it is shown and not read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                                             GTK_BUTTONS_NONE, "%s", request->message.c_str());
  if (!request->title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), request->title.c_str());
  // Response ids are the buttons' positions; closing the dialog answers the cancel label.
  for (std::size_t i = 0; i < request->buttons.size(); ++i)
    gtk_dialog_add_button(GTK_DIALOG(dialog), request->buttons[i].label.c_str(), static_cast<gint>(i));
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
  auto* pending = new PendingMessage{std::move(*request), std::move(call.reply)};
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     auto* p = static_cast<PendingMessage*>(data);
                     // GTK's own responses are negative, such as -4 when the window is closed.
                     // With Yes and No, 1 answers "No" as pressed and -4 answers "No" as the
                     // cancel label.
                     const bool pressed = response >= 0 && static_cast<std::size_t>(response) < p->request.buttons.size();
                     p->reply.ok(pressed ? p->request.buttons[static_cast<std::size_t>(response)].label
                                         : dismissed_label(p->request));
                     gtk_widget_destroy(GTK_WIDGET(d));
                     // Last, since the reply and the label are taken from the record.
                     delete p;
                   }),
                   pending);
  gtk_widget_show(dialog);
}

void show_file_chooser(GtkWindow* parent, CommandCall call, bool save) {
  auto request = read_file_dialog_request(arguments_to_json(call.args), save);
  if (!request) {
    call.reply.reject(request.error().message);
    return;
  }
  const GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : request->directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                           : GTK_FILE_CHOOSER_ACTION_OPEN;
  // May point into the request's title, so it has to be used before the request is moved into the
  // record.
  const char* title = request->title.empty() ? (save ? "Save" : "Open") : request->title.c_str();
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(title, parent, action, nullptr, nullptr);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(fc, request->multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  for (const auto& f : request->filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(fc, filter);  // takes the reference
  }
  if (!request->default_path.empty()) {
    // A save dialog proposes a name for a file that need not exist; an open dialog selects one
    // that does.
    if (save) gtk_file_chooser_set_current_name(fc, request->default_path.c_str());
    else gtk_file_chooser_set_filename(fc, request->default_path.c_str());
  }
  auto* pending = new PendingFile{std::move(*request), std::move(call.reply), chooser};
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog*, gint response, gpointer data) {
                     auto* p = static_cast<PendingFile*>(data);
                     GtkFileChooser* fc = GTK_FILE_CHOOSER(p->chooser);
                     // Cancelling or closing answers null and is not a rejection.
                     if (response != GTK_RESPONSE_ACCEPT) {
                       p->reply.ok(nullptr);
                     } else if (p->request.multiple) {
                       // With multiple set, one chosen file still comes back as a list of one.
                       nlohmann::ordered_json paths = nlohmann::ordered_json::array();
                       GSList* files = gtk_file_chooser_get_filenames(fc);
                       for (GSList* it = files; it; it = it->next) {
                         // The JSON string copies the text, so GLib's copy can be freed at once.
                         paths.push_back(static_cast<char*>(it->data));
                         g_free(it->data);
                       }
                       g_slist_free(files);
                       p->reply.ok(std::move(paths));
                     } else {
                       // Null when the choice has no local path; the call then answers null, and
                       // g_free accepts it.
                       gchar* path = gtk_file_chooser_get_filename(fc);
                       p->reply.ok(path ? nlohmann::ordered_json(path) : nlohmann::ordered_json(nullptr));
                       g_free(path);
                     }
                     g_object_unref(p->chooser);
                     delete p;
                   }),
                   pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace

// The handlers keep the bare window pointer and take no reference, so the window must outlive the
// last call.
void add_gtk_dialog_handlers(PluginProviders& providers, GtkWindow* window) {
  providers.handlers["plugin:dialog|message"] = [window](CommandCall call) { show_message(window, std::move(call)); };
  providers.handlers["plugin:dialog|open"] = [window](CommandCall call) { show_file_chooser(window, std::move(call), false); };
  providers.handlers["plugin:dialog|save"] = [window](CommandCall call) { show_file_chooser(window, std::move(call), true); };
}

}  // namespace corvanite::desktop
