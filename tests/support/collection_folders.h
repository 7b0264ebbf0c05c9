#pragma once
// The folders a collection lists, looked up as tests name them.

#include <string_view>

#include <gtest/gtest.h>

#include "core/storage/collections_fs/collection_summary.h"

namespace corvanite::testing {

//! The listed folder at `path` (relative to the collection's folder); a failure, and an
//! empty folder, when none is listed there.
inline const CollectionFolder& folder_at(const CollectionSummary& collection, std::string_view path) {
  for (const CollectionFolder& folder : collection.folders) {
    if (folder.relative_path == path) return folder;
  }
  ADD_FAILURE() << "no folder " << path;
  static const CollectionFolder none;
  return none;
}

}  // namespace corvanite::testing
