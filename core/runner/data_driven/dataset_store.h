#pragma once
// The datasets kept for runs: the last four parsed, oldest first, each shared read-only
// with every preview and run that uses it. A fifth drops the oldest; nothing is written
// to disk, and a run keeps its own share of a dataset that leaves the store.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/runner/data_driven/dataset.h"

namespace corvanite {

//! How many datasets the store holds.
inline constexpr std::size_t kKeptDatasets = 4;

struct KeptDataset {
  std::string id;  //!< a random UUID v4, lower case, hyphenated
  std::shared_ptr<const Dataset> dataset;
};

class DatasetStore {
 public:
  //! Keeps the dataset under a new id at the back, dropping from the front while more
  //! than kKeptDatasets remain. The lock is held only for the append and the drops.
  KeptDataset keep(Dataset dataset);
  //! The dataset of that exact id, or null when it is not (or no longer) kept.
  std::shared_ptr<const Dataset> find(std::string_view id) const;
  //! The ids held, oldest first.
  std::vector<std::string> ids() const;

 private:
  mutable std::mutex mutex_;
  std::deque<KeptDataset> kept_;
};

//! keep_dataset: the store's keep, under the name the runner's commands use.
inline KeptDataset keep_dataset(DatasetStore& store, Dataset dataset) { return store.keep(std::move(dataset)); }

}  // namespace corvanite
