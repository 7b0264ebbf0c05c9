#pragma once
// What a send stores, masked one way for every store: the mask of a prepared request
// (storage_mask_of), which the history row, the latest response kept for chaining, a flow
// run's record and a load test's rows and samples all go through, and the history row
// made with it.

#include <vector>

#include "core/http/execution_result.h"
#include "core/http/stored_result.h"
#include "core/models/rows.h"
#include "core/pipeline/prepare.h"
#include "core/storage/history.h"

namespace corvanite::pipeline {

//! The mask of what `prepared` stores: its known secrets, the auth step's header names and
//! query parameters, where its templates put secrets, and the credential headers it was
//! written with and (once sent) `sent_headers`.
StorageMask storage_mask_of(const PreparedRequest& prepared, const std::vector<KeyValueRow>& sent_headers = {});

//! The history row of a send: the request as resolved (every header row, enabled or not,
//! the body that went out, the method written) and the URL it went to (the server's after
//! a redirect, where the send's own masked query pairs stay masked), masked by `mask`; the
//! response as the stores keep it (`response`, from the same mask).
struct HistoryRecordCopy {
  HistoryInsert insert;  //!< its response body held by its owner there
};
HistoryRecordCopy history_copy_of(const PreparedRequest& prepared, const HttpExecutionResult& result,
                                  const StorageMask& mask, const StoredResponse& response);

}  // namespace corvanite::pipeline
