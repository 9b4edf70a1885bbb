#include "platform/terminal/terminfo.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/display_choice.h"

// The curses headers come last: term.h defines every capability's name as a
// macro.
#include <curses.h>
#include <term.h>

namespace quibex {

namespace {

// tputs writes through a function of one character; it lands here.
std::string* tputs_target = nullptr;

int AppendCharacter(int character) {
  if (tputs_target != nullptr) *tputs_target += static_cast<char>(character);
  return character;
}

// A string capability, or nullptr when the entry has none.
const char* Capability(const char* name) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return nullptr;
  return value;
}

// The capability with its padding worked out, appended to out.
void Put(const char* expanded, std::string& out) {
  if (expanded == nullptr) return;
  tputs_target = &out;
  tputs(expanded, 1, AppendCharacter);
  tputs_target = nullptr;
}

void PutCapability(const char* name, std::string& out) { Put(Capability(name), out); }

void AppendNumber(int value, std::string& out) { out += std::to_string(value); }

}  // namespace

std::unique_ptr<TerminfoTerminal> TerminfoTerminal::Load(int descriptor, std::string* failure) {
  const char* name = std::getenv("TERM");
  if (name == nullptr || name[0] == '\0') {
    *failure = "the terminal type is unknown (TERM is not set)";
    return nullptr;
  }
  int error = 0;
  if (setupterm(nullptr, descriptor, &error) != OK) {
    *failure = error == 0 ? "the terminal type TERM=" + Printable(name) +
                                " is not in the terminfo database"
                          : "the terminfo database cannot be found";
    return nullptr;
  }
  std::unique_ptr<TerminfoTerminal> terminal(new TerminfoTerminal(cur_term));
  if (Capability("cup") == nullptr) {
    *failure = "the terminal (TERM=" + Printable(name) + ") cannot place its cursor";
    return nullptr;
  }
  return terminal;
}

TerminfoTerminal::~TerminfoTerminal() {
  TERMINAL* terminal = static_cast<TERMINAL*>(terminal_);
  if (cur_term == terminal) set_curterm(nullptr);
  del_curterm(terminal);
}

void TerminfoTerminal::MoveTo(int row, int column, std::string& out) {
  Put(tiparm(Capability("cup"), row, column), out);
}

void TerminfoTerminal::SetColours(const TerminalColour& foreground,
                                  const TerminalColour& background, std::string& out) {
  switch (mode_) {
    case ColourMode::None:
      return;
    case ColourMode::Direct:
      // The 24-bit form that terminals offering direct colour read.
      out += "\x1b[38;2;";
      AppendNumber(foreground.red, out);
      out += ';';
      AppendNumber(foreground.green, out);
      out += ';';
      AppendNumber(foreground.blue, out);
      out += ";48;2;";
      AppendNumber(background.red, out);
      out += ';';
      AppendNumber(background.green, out);
      out += ';';
      AppendNumber(background.blue, out);
      out += 'm';
      return;
    default:
      if (const char* setaf = Capability("setaf")) Put(tiparm(setaf, foreground.index), out);
      if (const char* setab = Capability("setab")) Put(tiparm(setab, background.index), out);
      return;
  }
}

// initc takes each intensity in thousandths.
void TerminfoTerminal::DefineColour(const ColourDefinition& definition, std::string& out) {
  const char* initc = Capability("initc");
  if (initc == nullptr) return;
  const auto thousandths = [](std::uint8_t six_bit) { return (six_bit & 0x3F) * 1000 / 63; };
  Put(tiparm(initc, definition.number, thousandths(definition.colour.red),
             thousandths(definition.colour.green), thousandths(definition.colour.blue)),
      out);
}

void TerminfoTerminal::ResetAttributes(std::string& out) {
  if (Capability("sgr0") != nullptr) {
    PutCapability("sgr0", out);
  } else {
    PutCapability("op", out);
  }
}

void TerminfoTerminal::ClearScreen(std::string& out) {
  if (Capability("clear") != nullptr) {
    PutCapability("clear", out);
    return;
  }
  MoveTo(0, 0, out);
  PutCapability("ed", out);
}

ColourAbilities TerminfoTerminal::Abilities(const char* colorterm) const {
  ColourAbilities abilities;
  abilities.colorterm = colorterm;
  abilities.terminfo_rgb = tigetflag("RGB") > 0 || tigetnum("RGB") > 0;
  abilities.colours = std::max(tigetnum("colors"), 0);
  abilities.can_redefine = tigetflag("ccc") > 0 && Capability("initc") != nullptr;
  abilities.can_set_colours = Capability("setaf") != nullptr && Capability("setab") != nullptr;
  return abilities;
}

std::string TerminfoTerminal::EnterBytes() const {
  std::string out;
  PutCapability("smcup", out);
  PutCapability("civis", out);
  if (Capability("sgr0") != nullptr) PutCapability("sgr0", out);
  if (Capability("clear") != nullptr) PutCapability("clear", out);
  return out;
}

std::string TerminfoTerminal::RestoreBytes(const std::vector<std::uint8_t>& redefined,
                                           int bottom_row) const {
  std::string out;
  if (Capability("sgr0") != nullptr) {
    PutCapability("sgr0", out);
  } else {
    PutCapability("op", out);
  }
  if (!redefined.empty()) {
    // xterm's reset of the whole palette takes the numbers to reset after
    // it; the other forms (the Linux console's) reset everything.
    const char* reset = Capability("oc");
    const std::string_view whole = reset != nullptr ? reset : "";
    const std::string_view prefix = "\x1b]104";
    if (whole.size() > prefix.size() && whole.substr(0, prefix.size()) == prefix &&
        (whole.substr(prefix.size()) == "\x07" || whole.substr(prefix.size()) == "\x1b\\")) {
      out += prefix;
      for (const std::uint8_t number : redefined) {
        out += ';';
        AppendNumber(number, out);
      }
      out += whole.substr(prefix.size());
    } else {
      Put(reset, out);
    }
  }
  PutCapability("cnorm", out);
  if (Capability("rmcup") != nullptr) {
    PutCapability("rmcup", out);
  } else {
    Put(tiparm(Capability("cup"), std::max(bottom_row, 0), 0), out);
    out += "\r\n";
  }
  return out;
}

std::string TerminfoTerminal::BellBytes() const {
  std::string out;
  PutCapability("bel", out);
  if (out.empty()) out.push_back('\a');
  return out;
}

std::string TerminfoTerminal::KeySequence(const char* capability) const {
  const char* value = Capability(capability);
  return value == nullptr ? std::string() : std::string(value);
}

bool TerminfoTerminal::LastCellScrolls() const {
  return tigetflag("am") > 0 && tigetflag("xenl") <= 0;
}

std::string TerminfoTerminal::AsciiShade() const {
  const char* pairs = Capability("acsc");
  if (pairs == nullptr || Capability("smacs") == nullptr || Capability("rmacs") == nullptr) {
    return {};
  }
  for (std::size_t i = 0; pairs[i] != '\0' && pairs[i + 1] != '\0'; i += 2) {
    if (pairs[i] == 'a') {
      std::string out;
      PutCapability("smacs", out);
      out += pairs[i + 1];
      PutCapability("rmacs", out);
      return out;
    }
  }
  return {};
}

int TerminfoTerminal::DescribedRows() const { return tigetnum("lines"); }
int TerminfoTerminal::DescribedColumns() const { return tigetnum("cols"); }

}  // namespace quibex
