#pragma once
// What `search` and `find` share: the --size option, the hit records and the exit status.
#include "cli/command.h"
#include "cli/records.h"

#include "core/catalogue/batchsearch.h"

namespace cli {

// --size MIN MAX: files whose size in bytes lies between the two, both included, in either order.
TOption SizeOption(vantaro::TBatchSearchCriteria& criteria);

// One record per hit: catalogue file name, name, folder, size text.
void WriteHits(TRecordWriter& out, const std::vector<vantaro::TBatchHit>& hits);

// Names the catalogues that failed, and gives the exit status: 2 after any error (`failed` counts
// the ones found before the search), else 0 with hits and 1 without.
int SearchEnd(const vantaro::TBatchSearchOutcome& outcome, bool failed);

} // namespace cli
