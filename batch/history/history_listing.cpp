// The list of recorded runs.
#include "batch/history/history_listing.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "batch/report/report_html.h"
#include "batch/text/html.h"
#include "batch/text/markdown.h"
#include "batch/text/message_text.h"
#include "batch/text/text_table.h"

namespace quibex::batch {

namespace {

// Text from the machine is cut to this in a listing: a processor's name fits.
constexpr std::size_t kNameCharacters = 48;

enum class ListingColumn { Id, Time, Host, Run, Threads, Score, Version, Processor };

// clang-format off
constexpr auto kListingColumns = std::to_array<TableColumn>({
  {"id",          ColumnAlignment::Right},
  {"time (UTC)",  ColumnAlignment::Left},
  {"host",        ColumnAlignment::Left},
  {"run",         ColumnAlignment::Left},
  {"threads",     ColumnAlignment::Right},
  {"score level", ColumnAlignment::Right},
  {"version",     ColumnAlignment::Left},
  {"processor",   ColumnAlignment::Left},
});
// clang-format on
static_assert(kListingColumns.size() == static_cast<std::size_t>(ListingColumn::Processor) + 1,
              "a title per column");

// The stored time without its T and Z: "2025-06-01 12:00:00".
std::string TimeCell(const std::string& time_utc) {
  std::string text = EscapedText(time_utc);
  std::replace(text.begin(), text.end(), 'T', ' ');
  if (text.ends_with('Z')) text.pop_back();
  return text;
}

// A run's cells as plain text, escaped.
std::vector<std::string> Cells(const HistoryRun& run) {
  return {std::to_string(run.id),
          TimeCell(run.facts.time_utc),
          EscapedText(run.facts.host, kNameCharacters),
          EscapedText(run.facts.run),
          EscapedText(run.facts.threads),
          OptionalFixed(run.facts.score_level, 2),
          EscapedText(run.facts.version),
          EscapedText(run.facts.cpu, kNameCharacters)};
}

}  // namespace

void WriteHistoryListing(std::ostream& out, std::span<const HistoryRun> runs, TableWidth width) {
  const bool wide = width == TableWidth::Wide;
  // In 80 columns the processor stays out and every column but the host
  // has a cap; the host takes the room that is left.
  const std::size_t columns = wide ? kListingColumns.size() : kListingColumns.size() - 1;
  constexpr std::size_t kLineColumns = 80;
  constexpr std::size_t kCellCap = 10;
  constexpr std::size_t kTimeCap = 19;  // "2025-06-01 12:00:00"
  constexpr auto kHost = static_cast<std::size_t>(ListingColumn::Host);
  constexpr auto kScore = static_cast<std::size_t>(ListingColumn::Score);
  std::vector<std::vector<std::string>> rows;
  for (const HistoryRun& run : runs) {
    std::vector<std::string> cells = Cells(run);
    if (!wide) {
      cells[kScore] = FittedNumber(run.facts.score_level, 2, kListingColumns[kScore].title.size());
      for (std::size_t c = 0; c < columns; ++c) {
        const auto column = static_cast<ListingColumn>(c);
        if (column == ListingColumn::Id || column == ListingColumn::Host ||
            column == ListingColumn::Score) {
          continue;
        }
        const std::size_t cap = column == ListingColumn::Time ? kTimeCap : kCellCap;
        if (ShownCharacters(cells[c]) > cap) cells[c] = EscapedTextWithin(cells[c], cap);
      }
    }
    rows.push_back(std::move(cells));
  }
  std::array<std::size_t, kListingColumns.size()> widths{};
  for (std::size_t c = 0; c < columns; ++c) {
    widths[c] = kListingColumns[c].title.size();
    for (const std::vector<std::string>& row : rows) {
      widths[c] = std::max(widths[c], ShownCharacters(row[c]));
    }
  }
  if (!wide) {
    std::size_t others = 2 * (columns - 1);
    for (std::size_t c = 0; c < columns; ++c) {
      if (c != kHost) others += widths[c];
    }
    const std::size_t room = std::max(kListingColumns[kHost].title.size(),
                                      kLineColumns > others ? kLineColumns - others : 0);
    if (widths[kHost] > room) {
      widths[kHost] = room;
      for (std::vector<std::string>& row : rows) {
        if (ShownCharacters(row[kHost]) > room) {
          row[kHost] = EscapedTextWithin(row[kHost], room);
        }
      }
    }
  }
  // Pads by the characters a cell shows, not its bytes.
  const auto padded = [](const std::string& cell, std::size_t cell_width, ColumnAlignment side) {
    const std::size_t shown = ShownCharacters(cell);
    const std::string blanks(cell_width > shown ? cell_width - shown : 0, ' ');
    return side == ColumnAlignment::Right ? blanks + cell : cell + blanks;
  };
  auto write = [&](const auto& cell_of) {
    std::string line;
    for (std::size_t c = 0; c < columns; ++c) {
      const std::string cell(cell_of(c));
      if (c > 0) line += "  ";
      // The last column is not padded: no line ends in blanks.
      if (c + 1 == columns) {
        line += kListingColumns[c].alignment == ColumnAlignment::Right
                    ? padded(cell, widths[c], ColumnAlignment::Right)
                    : cell;
      } else {
        line += padded(cell, widths[c], kListingColumns[c].alignment);
      }
    }
    out << line << '\n';
  };
  write([](std::size_t c) { return kListingColumns[c].title; });
  for (const std::vector<std::string>& row : rows) {
    write([&row](std::size_t c) { return row[c]; });
  }
}

void WriteHistoryMarkdown(std::ostream& out, std::span<const HistoryRun> runs) {
  WriteMarkdownHeader(out, kListingColumns);
  for (const HistoryRun& run : runs) {
    std::vector<std::string> cells = Cells(run);
    // The id and the score are this program's own numbers, and a time that
    // holds only digits, blanks, dashes and colons is as it stored it; the
    // rest came from the machine or the file.
    const bool plain_time =
        cells[1].find_first_not_of("0123456789-: ") == std::string::npos;
    for (std::size_t c = 0; c < cells.size(); ++c) {
      const auto column = static_cast<ListingColumn>(c);
      if (column == ListingColumn::Id || column == ListingColumn::Score) continue;
      if (column == ListingColumn::Time && plain_time) continue;
      cells[c] = MarkdownText(cells[c]);
    }
    WriteMarkdownRow(out, cells);
  }
}

void WriteHistoryHtml(std::ostream& out, std::span<const HistoryRun> runs) {
  HtmlPage page(out, "Quibex history", HtmlGenerator());
  page.Paragraph(runs.empty() ? std::string("No run is recorded yet.")
                              : std::to_string(runs.size()) +
                                    (runs.size() == 1 ? " recorded run" : " recorded runs") +
                                    ", newest first; the score is the level score.");
  std::vector<HtmlRow> rows;
  for (const HistoryRun& run : runs) rows.push_back({Cells(run)});
  page.Table("Recorded runs", kListingColumns, rows);
  page.Finish();
}

}  // namespace quibex::batch
