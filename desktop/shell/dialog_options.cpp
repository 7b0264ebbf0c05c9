/*
 * Turns the JSON arguments of a dialog call into a plain request with its defaults filled in, or
 * into an InvalidConfig error that says what was wrong. Both readers share the helper for optional
 * text, in which missing and null mean the same. The button marked as cancel while reading is what
 * dismissed_label later answers with when nothing was pressed.
 */
#include "desktop/shell/dialog_options.h"

#include <fmt/core.h>

namespace corvanite::desktop {
namespace {

// Missing, null and "" all come back as empty text, so callers treat empty as not given. Null is
// tested before the type, or it would be refused as not being text.
Result<std::string> optional_text(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::string();
  if (!it->is_string()) return make_error(CoreErrorKind::InvalidConfig, fmt::format("Dialog option `{}` must be text", key));
  return it->get<std::string>();
}

Result<bool> optional_flag(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return false;
  if (!it->is_boolean()) return make_error(CoreErrorKind::InvalidConfig, fmt::format("Dialog option `{}` must be true or false", key));
  return it->get<bool>();
}

// A single label is a bare string, two or more are a list: {"OkCustom": "Fine"} passes,
// {"OkCustom": ["Fine"]} does not. On success there are exactly `count` labels, which is why the
// callers index them unchecked.
Result<std::vector<std::string>> labels_of(const nlohmann::json& value, std::size_t count, std::string_view form) {
  auto fail = [&] {
    return make_error(CoreErrorKind::InvalidConfig, fmt::format("Dialog buttons {} take {} labels", form, count));
  };
  std::vector<std::string> labels;
  if (count == 1) {
    if (!value.is_string()) return fail();
    labels.push_back(value.get<std::string>());
    return labels;
  }
  if (!value.is_array() || value.size() != count) return fail();
  for (const auto& v : value) {
    if (!v.is_string()) return fail();
    labels.push_back(v.get<std::string>());
  }
  return labels;
}

}  // namespace

Result<MessageDialogRequest> read_message_dialog_request(const nlohmann::json& args) {
  if (!args.is_object()) return make_error(CoreErrorKind::InvalidConfig, "Dialog arguments must be an object");
  MessageDialogRequest request;
  auto message = args.find("message");
  if (message == args.end() || !message->is_string())
    return make_error(CoreErrorKind::InvalidConfig, "The message dialog needs a `message` text");
  request.message = message->get<std::string>();
  request.title = CORV_TRY(optional_text(args, "title"));
  const auto kind = CORV_TRY(optional_text(args, "kind"));
  if (!kind.empty()) {
    if (kind != "info" && kind != "warning" && kind != "error")
      return make_error(CoreErrorKind::InvalidConfig, fmt::format("Unknown dialog kind {}", debug_quote(kind)));
    request.kind = kind;
  }
  auto buttons = args.find("buttons");
  // Comparing with a text is simply false for a value of another type, so an object falls through
  // to the custom forms.
  if (buttons == args.end() || buttons->is_null() || *buttons == "Ok") {
    request.buttons = {{"Ok", false}};
  } else if (*buttons == "YesNo") {
    request.buttons = {{"Yes", false}, {"No", true}};
  } else if (*buttons == "OkCancel") {
    request.buttons = {{"Ok", false}, {"Cancel", true}};
  } else if (buttons->is_object() && buttons->size() == 1) {
    // The single key names the form and its value holds the labels; an object with two keys ends
    // in the last branch.
    const auto first = buttons->begin();
    const std::string form = first.key();
    const nlohmann::json& value = first.value();
    if (form == "OkCustom") {
      auto labels = CORV_TRY(labels_of(value, 1, form));
      request.buttons = {{labels[0], false}};
    } else if (form == "OkCancelCustom") {
      auto labels = CORV_TRY(labels_of(value, 2, form));
      request.buttons = {{labels[0], false}, {labels[1], true}};
    } else if (form == "YesNoCancelCustom") {
      auto labels = CORV_TRY(labels_of(value, 3, form));
      // The second label is an answer of its own; only the third stands for closing the dialog.
      request.buttons = {{labels[0], false}, {labels[1], false}, {labels[2], true}};
    } else {
      return make_error(CoreErrorKind::InvalidConfig, fmt::format("Unknown dialog buttons {}", debug_quote(form)));
    }
  } else {
    return make_error(CoreErrorKind::InvalidConfig, fmt::format("Unknown dialog buttons {}", buttons->dump()));
  }
  return request;
}

// With ["Delete", "Keep"] as OkCancelCustom this gives "Keep". A dialog without a cancel button
// falls back to its last one, so closing a plain "Ok" dialog answers "Ok".
std::string dismissed_label(const MessageDialogRequest& request) {
  for (const auto& b : request.buttons) {
    if (b.is_cancel) return b.label;
  }
  return request.buttons.empty() ? std::string() : request.buttons.back().label;
}

Result<FileDialogRequest> read_file_dialog_request(const nlohmann::json& args, bool save) {
  FileDialogRequest request;
  request.save = save;
  if (!args.is_object()) return make_error(CoreErrorKind::InvalidConfig, "Dialog arguments must be an object");
  auto it = args.find("options");
  if (it == args.end() || it->is_null()) return request;
  if (!it->is_object()) return make_error(CoreErrorKind::InvalidConfig, "Dialog `options` must be an object");
  const auto& options = *it;
  request.title = CORV_TRY(optional_text(options, "title"));
  request.default_path = CORV_TRY(optional_text(options, "defaultPath"));
  // For a save dialog these two keys are not even read, so a wrong type in them is no error.
  if (!save) {
    request.directory = CORV_TRY(optional_flag(options, "directory"));
    request.multiple = CORV_TRY(optional_flag(options, "multiple"));
  }
  if (auto filters = options.find("filters"); filters != options.end() && !filters->is_null()) {
    if (!filters->is_array()) return make_error(CoreErrorKind::InvalidConfig, "Dialog `filters` must be a list");
    for (const auto& f : *filters) {
      FileFilter filter;
      // The contains tests come first because reading a missing key of a const JSON object is
      // undefined.
      if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("extensions") ||
          !f["extensions"].is_array())
        return make_error(CoreErrorKind::InvalidConfig, "Each dialog filter needs a `name` and a list of `extensions`");
      filter.name = f["name"].get<std::string>();
      for (const auto& e : f["extensions"]) {
        if (!e.is_string()) return make_error(CoreErrorKind::InvalidConfig, "Filter extensions must be text");
        // Kept as written; the GTK dialog puts "*." in front, so "json" is given without a dot.
        filter.extensions.push_back(e.get<std::string>());
      }
      request.filters.push_back(std::move(filter));
    }
  }
  return request;
}

}  // namespace corvanite::desktop
