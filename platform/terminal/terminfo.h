// The terminal's description from the terminfo database of ncurses, and the
// controls the screen writer needs, built from its capabilities: cursor
// address, colours, colour definitions, clearing, the alternate screen, the
// cursor's visibility, the bell, the key sequences. Only terminfo.cpp sees
// the curses headers, whose capability macros would clash with ordinary
// names elsewhere.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/terminal/colour_choice.h"
#include "platform/terminal/screen_writer.h"

namespace quibex {

class TerminfoTerminal : public TerminalControls {
 public:
  // The description of $TERM for the terminal on the descriptor, or nullptr
  // with the reason in *failure.
  static std::unique_ptr<TerminfoTerminal> Load(int descriptor, std::string* failure);
  ~TerminfoTerminal() override;
  TerminfoTerminal(const TerminfoTerminal&) = delete;
  TerminfoTerminal& operator=(const TerminfoTerminal&) = delete;

  void MoveTo(int row, int column, std::string& out) override;
  void SetColours(const TerminalColour& foreground, const TerminalColour& background,
                  std::string& out) override;
  void DefineColour(const ColourDefinition& definition, std::string& out) override;
  void ResetAttributes(std::string& out) override;
  void ClearScreen(std::string& out) override;

  ColourAbilities Abilities(const char* colorterm) const;
  void SetColourMode(ColourMode mode) { mode_ = mode; }

  // Into the program's own screen: the alternate screen, cursor hidden,
  // cleared.
  std::string EnterBytes() const;
  // Back as before: attributes reset, the terminal's own colours back for
  // the numbers redefined (only those where the terminal can reset one
  // colour, else all), cursor shown, the normal screen. A terminal without
  // an alternate screen keeps the picture, and the cursor goes to the start
  // of a fresh line below its rows 0 to bottom_row, where the text written
  // after it begins.
  std::string RestoreBytes(const std::vector<std::uint8_t>& redefined, int bottom_row) const;
  std::string BellBytes() const;
  // A key's sequence (capability name such as "kf1"); empty when the entry
  // names none.
  std::string KeySequence(const char* capability) const;
  bool LastCellScrolls() const;
  // smacs, the checkerboard of the alternate character set, rmacs; empty
  // when the entry has none.
  std::string AsciiShade() const;
  // The size the entry gives, for a terminal that does not report its own.
  int DescribedRows() const;
  int DescribedColumns() const;

 private:
  explicit TerminfoTerminal(void* terminal) : terminal_(terminal) {}

  void* terminal_;
  ColourMode mode_ = ColourMode::None;
};

}  // namespace quibex
