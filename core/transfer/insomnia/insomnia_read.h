#pragma once
// Reading the other tool's folders and requests into the transfer model, from either form
// it writes: the flat resource list (format 4), whose records point at their parent through
// `parentId`, and the nested collection document (format 5), whose folders hold `children`
// lists. Nothing here fails: missing or mistyped members take defaults, and what cannot be
// carried over is noted in the source's ImportNotes.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/reader/value.h"
#include "core/transfer/import_source.h"
#include "core/transfer/transfer_model.h"

namespace corvanite::transfer {

//! Deepest chain of request groups the resource-list walk follows. The native document
//! reader accepts 128 levels of JSON nesting and each folder level takes two, so a deeper
//! tree could not travel on in this system's own export.
inline constexpr std::size_t kMaxInsomniaGroupDepth = 64;

//! The resources of a format-4 list grouped by `parentId` once, each group sorted by
//! `metaSortKey` (stable; a missing or non-numeric key counts as 0). A resource without a
//! text `parentId`, and any element that is not an object, is a child of the empty id.
class InsomniaResources {
 public:
  explicit InsomniaResources(const reader::Value& resources);
  //! The children of `parent_id` in `metaSortKey` order; empty when it has none.
  const std::vector<const reader::Value*>& children_sorted(std::string_view parent_id) const;
  //! True the first time the walk enters `parent_id`. Ids repeated on several records must
  //! not make the walk read the same children again: that would multiply at every level.
  bool first_visit(std::string_view parent_id) { return visited_.insert(parent_id).second; }

 private:
  std::unordered_map<std::string_view, std::vector<const reader::Value*>> by_parent_;
  std::unordered_set<std::string_view> visited_;
};

//! Appends to `target` the request groups (as folders, each with its own subtree) and the
//! requests whose parent is `parent_id`. A group met again among its own ancestors, or
//! deeper than kMaxInsomniaGroupDepth, is left out with a warning naming it; a group whose
//! id another group already had is kept without contents, also with a warning. gRPC and
//! WebSocket requests are counted in `other_count`. The children of one id are read once
//! per file, so a second call with the same id appends nothing.
void read_insomnia_v4_children(InsomniaResources& resources, std::string_view parent_id, Folder& target,
                               ImportNotes& notes);

//! Appends the folders and requests of a format-5 `children` (or top-level `collection`)
//! list to `target`, in document order. gRPC and WebSocket requests are counted.
void read_insomnia_v5_children(const reader::Value& items, Folder& target, ImportNotes& notes);

//! One request: name, method, URL (with the enabled parameters appended when it has no
//! query), headers, parameters, body, authentication and scripts.
RequestTabState read_insomnia_request(const reader::Value& item, ImportNotes& notes);

//! The authentication object; an unsupported type becomes `none` with a warning naming
//! `owner`.
AuthConfig read_insomnia_auth(const reader::Value& value, std::string_view owner, ImportNotes& notes);

//! The rows of `headers` or `parameters`: one per object element with a non-empty `name`.
std::vector<KeyValueRow> read_insomnia_rows(const reader::Value& item, std::string_view key);

}  // namespace corvanite::transfer
