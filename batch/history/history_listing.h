// --history: the recorded runs, newest first, one a line with its id, as a
// text table, a GitHub-flavoured Markdown table or an HTML page.
#pragma once

#include <ostream>
#include <span>

#include "batch/history/history_store.h"
#include "batch/text/text_table.h"

namespace quibex::batch {

// A header line, then one line per run: id, time (UTC), host, run, threads,
// level score, version and processor, in columns as wide as their widest
// entry. Names from the machine are escaped and cut as messages show them.
// In 80 columns the processor is left out, the host is cut to the room
// left and a score too long for its column is shown in k, M or G.
void WriteHistoryListing(std::ostream& out, std::span<const HistoryRun> runs, TableWidth width);
// The same columns as a Markdown table.
void WriteHistoryMarkdown(std::ostream& out, std::span<const HistoryRun> runs);
// The same columns as a self-contained HTML page, with the number of runs.
void WriteHistoryHtml(std::ostream& out, std::span<const HistoryRun> runs);

}  // namespace quibex::batch
