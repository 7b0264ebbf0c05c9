// Commands that edit collections on disk: their folders and requests, a collection's name
// and registration, and the network settings and authentication that folders and
// collections pass down. Every body runs on the blocking pool.

#include <vector>

#include "core/storage/collections_fs/collection_edits.h"
#include "core/storage/collections_fs/folder_edits.h"
#include "core/storage/collections_fs/request_edits.h"
#include "desktop/bridge/binder.h"
#include "desktop/commands/app_commands.h"
#include "desktop/commands/on_blocking_pool.h"

namespace corvanite::desktop {

namespace {

//! What each command did not save when the database stayed held (held_refusal.h).
constexpr char kCollectionNotRenamed[] = "the collection was not renamed";
constexpr char kCollectionNotRemoved[] = "the collection was not removed";

}  // namespace

std::vector<CommandRow> collection_edit_command_rows() {
  std::vector<CommandRow> rows;
  rows.push_back(bind_command<on_blocking_pool<&create_folder>>(
      "create_folder", {"collectionId", "parentPath", "name"},
      "Create a folder at the collection root or inside `parent_path` (e.g. `auth/oauth`)."));
  rows.push_back(bind_command<on_blocking_pool<&rename_folder>>(
      "rename_folder", {"collectionId", "folderPath", "newName"},
      "Rename a folder (display name in `folder.yaml`; the directory keeps its name)."));
  rows.push_back(bind_command<on_blocking_pool<&delete_folder>>(
      "delete_folder", {"collectionId", "folderPath"}, "Delete a folder with all of its sub-folders and requests."));
  rows.push_back(bind_command<on_blocking_pool<&duplicate_folder>>(
      "duplicate_folder", {"collectionId", "folderPath"}, "Copy a folder next to itself as \"<name> Copy\"."));
  rows.push_back(bind_command<on_blocking_pool<&move_folder>>(
      "move_folder", {"collectionId", "folderPath", "targetParent"},
      "Move a folder under another folder of the same collection (`null` = collection root)."));
  rows.push_back(bind_command<on_blocking_pool<&delete_request>>("delete_request", {"collectionId", "requestId"},
                                                                 "Delete a saved request file."));
  rows.push_back(bind_command<on_blocking_pool<&rename_request>>(
      "rename_request", {"collectionId", "requestId", "newName"}, "Rename a saved request (its file keeps its name)."));
  rows.push_back(bind_command<on_blocking_pool<&duplicate_request>>(
      "duplicate_request", {"collectionId", "requestId"},
      "Copy a saved request as \"<name> Copy\". Returns the collections and the new request id."));
  rows.push_back(bind_command<on_blocking_pool<&move_request>>(
      "move_request", {"collectionId", "requestId", "targetCollectionId", "targetFolder"},
      "Move a request into another folder or collection (`target_folder: null` = root)."));
  rows.push_back(bind_command<writes_on_blocking_pool<&rename_collection, kCollectionNotRenamed>>(
      "rename_collection", {"collectionId", "newName"}, "Rename a collection."));
  rows.push_back(bind_command<writes_on_blocking_pool<&remove_collection, kCollectionNotRemoved>>(
      "remove_collection", {"collectionId"},
      "Remove a collection from Corvanite. Its folder and files stay on disk."));
  rows.push_back(bind_command<on_blocking_pool<&set_collection_network>>(
      "set_collection_network", {"collectionId", "network"},
      "Set (`network`) or clear (`null` = inherit global) a collection's network settings."));
  rows.push_back(bind_command<on_blocking_pool<&set_folder_network>>(
      "set_folder_network", {"collectionId", "folderPath", "network"},
      "Set (`network`) or clear (`null` = inherit parent) a folder's network settings."));
  return rows;
}

std::vector<CommandRow> collection_auth_command_rows() {
  std::vector<CommandRow> rows;
  rows.push_back(bind_command<on_blocking_pool<&set_collection_auth>>(
      "set_collection_auth", {"collectionId", "auth"},
      "Set (`auth`) or clear (`null` = no auth) a collection's auth. Secrets go to the OS keychain."));
  rows.push_back(bind_command<on_blocking_pool<&set_folder_auth>>(
      "set_folder_auth", {"collectionId", "folderPath", "auth"},
      "Set (`auth`) or clear (`null` = inherit parent) a folder's auth. Secrets go to the OS keychain."));
  return rows;
}

}  // namespace corvanite::desktop
