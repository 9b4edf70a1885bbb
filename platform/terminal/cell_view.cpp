#include "platform/terminal/cell_view.h"

#include <utility>
#include <vector>

namespace quibex {

namespace {

constexpr int kNoColour = -1;

// What fills a rectangle of pixels: its most frequent colour and how many
// pixels have it, or a checker (each parity of x + y nearly all one colour,
// the two colours different), given by the colour on even squares.
struct RegionFill {
  bool checker = false;
  std::uint8_t colour = 0;
  std::uint8_t other = 0;  // the checker's colour on odd squares
  int share = 0;           // pixels of the colour; all of them for a checker
  int size = 0;
  bool Clean() const { return checker || 2 * share >= size; }
  bool Dominant() const { return checker || 2 * share > size; }
};

// tie_x2 and tie_y2 are a point in half pixels: among colours equally
// frequent, the one with a pixel nearest to it wins, so that a tie at a
// panel's edge goes to the bevel next to the split. Pixels of the excluded
// colour (a text's own) do not count.
RegionFill FillOf(const Framebuffer& frame, int left, int top, int width, int height, int excluded,
                  int tie_x2, int tie_y2) {
  std::array<int, 16> counts{};
  std::array<int, 16> even{};
  std::array<int, 16> odd{};
  int even_total = 0;
  int odd_total = 0;
  for (int y = top; y < top + height; ++y) {
    for (int x = left; x < left + width; ++x) {
      const int colour = frame.At(x, y) & 0x0F;
      if (colour == excluded) continue;
      ++counts[colour];
      if (((x + y) & 1) == 0) {
        ++even[colour];
        ++even_total;
      } else {
        ++odd[colour];
        ++odd_total;
      }
    }
  }
  RegionFill fill;
  fill.size = even_total + odd_total;
  if (fill.size == 0) return fill;

  int even_best = 0;
  int odd_best = 0;
  for (int c = 1; c < 16; ++c) {
    if (even[c] > even[even_best]) even_best = c;
    if (odd[c] > odd[odd_best]) odd_best = c;
  }
  if (even_best != odd_best && 8 * even[even_best] >= 7 * even_total &&
      8 * odd[odd_best] >= 7 * odd_total && even_total > 0 && odd_total > 0) {
    fill.checker = true;
    fill.colour = static_cast<std::uint8_t>(even_best);
    fill.other = static_cast<std::uint8_t>(odd_best);
    fill.share = fill.size;
    return fill;
  }

  int best = kNoColour;
  long best_distance = 0;
  for (int c = 0; c < 16; ++c) {
    if (counts[c] == 0 || (best != kNoColour && counts[c] < counts[best])) continue;
    long nearest = -1;
    for (int y = top; y < top + height; ++y) {
      for (int x = left; x < left + width; ++x) {
        if ((frame.At(x, y) & 0x0F) != c) continue;
        const long dx = 2L * x + 1 - tie_x2;
        const long dy = 2L * y + 1 - tie_y2;
        const long distance = dx * dx + dy * dy;
        if (nearest < 0 || distance < nearest) nearest = distance;
      }
    }
    if (best == kNoColour || counts[c] > counts[best] || nearest < best_distance) {
      best = c;
      best_distance = nearest;
    }
  }
  fill.colour = static_cast<std::uint8_t>(best);
  fill.share = counts[best];
  return fill;
}

// A half's colour for a half block; a checker half shows its even colour.
std::uint8_t ShownColour(const RegionFill& fill) { return fill.colour; }

}  // namespace

TerminalCell ViewOfCell(const Framebuffer& frame, int column, int row) {
  const int left = column * kTextCellWidthPx;
  const int top = row * kTextCellHeightPx;
  const int centre_x2 = 2 * left + kTextCellWidthPx;
  const int centre_y2 = 2 * top + kTextCellHeightPx;
  TerminalCell cell;

  TextCell text = frame.text_cells.At(column, row);
  // A blank between two characters of one colour belongs to their text,
  // whatever strokes of the bold letters beside it reach into it.
  if (!text.HoldsText() && column > 0 && column + 1 < kTextColumns) {
    const TextCell& before = frame.text_cells.At(column - 1, row);
    const TextCell& after = frame.text_cells.At(column + 1, row);
    if (before.HoldsText() && after.HoldsText() && before.colour == after.colour) {
      text = TextCell{' ', before.colour};
    }
  }
  if (text.HoldsText()) {
    const RegionFill behind = FillOf(frame, left, top, kTextCellWidthPx, kTextCellHeightPx,
                                     text.colour, centre_x2, centre_y2);
    cell.glyph = CellGlyph::Text;
    cell.character = text.character;
    cell.foreground = text.colour;
    cell.background = behind.size == 0 ? text.colour : behind.colour;
    return cell;
  }

  const RegionFill whole = FillOf(frame, left, top, kTextCellWidthPx, kTextCellHeightPx, kNoColour,
                                  centre_x2, centre_y2);
  if (whole.checker) {
    cell.glyph = CellGlyph::Shade;
    cell.foreground = whole.colour;
    cell.background = whole.other;
    return cell;
  }

  cell.background = whole.colour;
  cell.foreground = whole.colour;
  // A cell that one colour holds more than half of shows that colour: a
  // bevel along its edge or a panel's corner does not split it.
  if (whole.Dominant()) return cell;

  // Otherwise two halves of different colours, each held at least half by
  // its own: the split with more of the cell in its two colours wins.
  const int half_width = kTextCellWidthPx / 2;
  const int half_height = kTextCellHeightPx / 2;
  const RegionFill left_half =
      FillOf(frame, left, top, half_width, kTextCellHeightPx, kNoColour, centre_x2, centre_y2);
  const RegionFill right_half = FillOf(frame, left + half_width, top, half_width, kTextCellHeightPx,
                                       kNoColour, centre_x2, centre_y2);
  const RegionFill upper_half =
      FillOf(frame, left, top, kTextCellWidthPx, half_height, kNoColour, centre_x2, centre_y2);
  const RegionFill lower_half = FillOf(frame, left, top + half_height, kTextCellWidthPx,
                                       half_height, kNoColour, centre_x2, centre_y2);
  const auto split_share = [](const RegionFill& a, const RegionFill& b) {
    if (!a.Clean() || !b.Clean() || ShownColour(a) == ShownColour(b)) return -1;
    return a.share + b.share;
  };
  int across = split_share(left_half, right_half);
  int down = split_share(upper_half, lower_half);
  if (across < 0 && down < 0) {
    // A panel's corner half way through a cell: one half is the desktop or
    // a face, the other the panel's mitred bevels, held by no colour alone.
    // That half shows its most frequent colour, the bevel along the split.
    const auto corner_share = [](const RegionFill& a, const RegionFill& b) {
      if ((!a.Clean() && !b.Clean()) || ShownColour(a) == ShownColour(b)) return -1;
      return a.share + b.share;
    };
    across = corner_share(left_half, right_half);
    down = corner_share(upper_half, lower_half);
  }
  if (across >= 0 && across >= down) {
    cell.glyph = CellGlyph::LeftHalf;
    cell.foreground = ShownColour(left_half);
    cell.background = ShownColour(right_half);
    return cell;
  }
  if (down >= 0) {
    cell.glyph = CellGlyph::UpperHalf;
    cell.foreground = ShownColour(upper_half);
    cell.background = ShownColour(lower_half);
    return cell;
  }
  return cell;
}

namespace {

TerminalCell& At(TerminalScreen& screen, int column, int row) {
  return screen[static_cast<std::size_t>(row) * kTextColumns + static_cast<std::size_t>(column)];
}

// The colour a cell shows over its whole area, as a half of a neighbour
// would show it; none for a half cell.
int WholeColour(const TerminalCell& cell) {
  switch (cell.glyph) {
    case CellGlyph::Blank:
    case CellGlyph::Text:
      return cell.background;
    case CellGlyph::Shade:
      return cell.foreground;
    case CellGlyph::LeftHalf:
    case CellGlyph::UpperHalf:
      return kNoColour;
  }
  return kNoColour;
}

// A half cell as a whole one. The edge of a panel or well that runs half way
// through a line of cells has the shape on one side and what lies around it
// on the other; at the ends of the line, what lies around it goes on. That
// outer side fills the cells, so a shape shrinks to its whole cells instead
// of growing by a strip of the wrong colour: what both ends show, or else
// the half whose colour an end goes on with. With no clear outer side the
// cell stays as it is.
TerminalCell WholeCellOf(const TerminalScreen& screen, int column, int row) {
  const TerminalCell& cell =
      screen[static_cast<std::size_t>(row) * kTextColumns + static_cast<std::size_t>(column)];
  const bool vertical = cell.glyph == CellGlyph::LeftHalf;
  const int step_column = vertical ? 0 : 1;
  const int step_row = vertical ? 1 : 0;
  const auto same = [&](int c, int r) {
    if (c < 0 || r < 0 || c >= kTextColumns || r >= kTextRows) return false;
    return screen[static_cast<std::size_t>(r) * kTextColumns + static_cast<std::size_t>(c)] == cell;
  };
  int first_column = column;
  int first_row = row;
  while (same(first_column - step_column, first_row - step_row)) {
    first_column -= step_column;
    first_row -= step_row;
  }
  int last_column = column;
  int last_row = row;
  while (same(last_column + step_column, last_row + step_row)) {
    last_column += step_column;
    last_row += step_row;
  }
  std::vector<const TerminalCell*> ends;
  for (const auto& [c, r] : {std::pair{first_column - step_column, first_row - step_row},
                             std::pair{last_column + step_column, last_row + step_row}}) {
    if (c < 0 || r < 0 || c >= kTextColumns || r >= kTextRows) continue;
    const TerminalCell& end =
        screen[static_cast<std::size_t>(r) * kTextColumns + static_cast<std::size_t>(c)];
    if (WholeColour(end) != kNoColour) ends.push_back(&end);
  }
  const TerminalCell* outer = nullptr;
  if (ends.size() == 2 && WholeColour(*ends[0]) == WholeColour(*ends[1])) {
    outer = ends[0];
  } else {
    int foreground_votes = 0;
    int background_votes = 0;
    const TerminalCell* foreground_end = nullptr;
    const TerminalCell* background_end = nullptr;
    for (const TerminalCell* end : ends) {
      if (WholeColour(*end) == cell.foreground) {
        ++foreground_votes;
        foreground_end = end;
      } else if (WholeColour(*end) == cell.background) {
        ++background_votes;
        background_end = end;
      }
    }
    if (foreground_votes == background_votes) return cell;
    outer = foreground_votes > background_votes ? foreground_end : background_end;
  }
  if (outer->glyph == CellGlyph::Shade) return *outer;
  const auto colour = static_cast<std::uint8_t>(WholeColour(*outer));
  return TerminalCell{CellGlyph::Blank, 0, colour, colour};
}

}  // namespace

void ViewOfFrame(const Framebuffer& frame, HalfCellForm form, TerminalScreen& screen) {
  for (int row = 0; row < kTextRows; ++row) {
    for (int column = 0; column < kTextColumns; ++column) {
      At(screen, column, row) = ViewOfCell(frame, column, row);
    }
  }
  if (form == HalfCellForm::Blocks) return;
  // Decided on the half cells as they are, then put in place together.
  TerminalScreen whole = screen;
  for (int row = 0; row < kTextRows; ++row) {
    for (int column = 0; column < kTextColumns; ++column) {
      const CellGlyph glyph = At(screen, column, row).glyph;
      if (glyph == CellGlyph::LeftHalf || glyph == CellGlyph::UpperHalf) {
        At(whole, column, row) = WholeCellOf(screen, column, row);
      }
    }
  }
  screen = whole;
}

}  // namespace quibex
