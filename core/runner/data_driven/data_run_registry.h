#pragma once
// What the engine holds for data runs: the datasets kept for them. Made empty with the
// engine and shared by every copy of it.

#include "core/runner/data_driven/dataset_store.h"

namespace corvanite {

struct DataRunRegistry {
  DatasetStore datasets;
};

}  // namespace corvanite
