#pragma once
// What the dialog plugin's calls ask for, read from their arguments. The GTK dialogs
// (gtk_dialogs.cpp) only show what these describe.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace corvanite::desktop {

struct MessageButton {
  std::string label;
  bool is_cancel = false;  //!< what closing the dialog without a choice answers
};

struct MessageDialogRequest {
  std::string message;
  std::string title;
  std::string kind = "info";  //!< "info", "warning" or "error"
  std::vector<MessageButton> buttons;  //!< in the order shown
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct FileDialogRequest {
  bool save = false;
  bool directory = false;
  bool multiple = false;
  std::string title;
  std::vector<FileFilter> filters;
  std::string default_path;
};

//! `plugin:dialog|message` arguments: message, title, kind, buttons ("YesNo",
//! "OkCancel", "Ok", {"OkCancelCustom": [ok, cancel]}, {"YesNoCancelCustom": [yes, no,
//! cancel]}, {"OkCustom": ok}; absent means "Ok").
Result<MessageDialogRequest> read_message_dialog_request(const nlohmann::json& args);

//! `plugin:dialog|open` / `save` arguments: {"options": {directory, multiple, title,
//! filters: [{name, extensions}], defaultPath}}.
Result<FileDialogRequest> read_file_dialog_request(const nlohmann::json& args, bool save);

//! The answer when the dialog is closed without pressing a button.
std::string dismissed_label(const MessageDialogRequest& request);

}  // namespace corvanite::desktop
