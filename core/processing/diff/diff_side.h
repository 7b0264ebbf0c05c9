#pragma once
// Loading one side of a comparison: a recent execution (its body shared, not copied) or
// a history entry (an offloaded body read back and checked against its digest). A
// captured exchange lives in the capture proxy, above this layer
// (core/proxy/views/exchange_diff_side.h).

#include <string>
#include <string_view>

#include "core/error.h"
#include "core/processing/diff/diff_source.h"
#include "core/processing/diff/diff_types.h"

namespace corvanite {

class RecentExecutions;
struct Storage;

//! The side with its summary; the label trimmed, or the default one when blank. A source
//! of the capture log fails (Internal): its loader is the proxy's.
Result<DiffSide> load_diff_side(const Storage& storage, const RecentExecutions& recent, const DiffSource& source);

}  // namespace corvanite
