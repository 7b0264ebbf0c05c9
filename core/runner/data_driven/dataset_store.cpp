/*
 * Holds recent datasets in memory under one mutex, adding at the back and dropping from the front;
 * a lookup does not renew an entry's place.
 */
#include "core/runner/data_driven/dataset_store.h"

#include "core/util/uuid.h"

namespace corvanite {

KeptDataset DatasetStore::keep(Dataset dataset) {
  // Built before the lock is taken, so lookups wait only for the list change.
  KeptDataset kept{uuid_v4(), std::make_shared<const Dataset>(std::move(dataset))};
  std::lock_guard lock(mutex_);
  kept_.push_back(kept);
  while (kept_.size() > kKeptDatasets) kept_.pop_front();
  return kept;
}

std::shared_ptr<const Dataset> DatasetStore::find(std::string_view id) const {
  std::lock_guard lock(mutex_);
  for (const auto& entry : kept_) {
    // The caller's reference keeps the dataset alive after its entry is dropped.
    if (entry.id == id) return entry.dataset;
  }
  return nullptr;
}

std::vector<std::string> DatasetStore::ids() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& entry : kept_) out.push_back(entry.id);
  return out;
}

}  // namespace corvanite
