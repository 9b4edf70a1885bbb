#include "platform/terminal/colour_choice.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace quibex {

namespace {

struct Rgb8 {
  int red;
  int green;
  int blue;
};

Rgb8 EightBit(RgbTriple colour) {
  return {EightBitIntensity(colour.red), EightBitIntensity(colour.green),
          EightBitIntensity(colour.blue)};
}

int Distance(Rgb8 a, Rgb8 b) {
  const int r = a.red - b.red;
  const int g = a.green - b.green;
  const int b2 = a.blue - b.blue;
  return r * r + g * g + b2 * b2;
}

constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};

// The standard colour of a colour number: the cube and grey ramp of the
// 256-colour terminals, and for 0..7 the basic colours at two thirds.
Rgb8 StandardColour(int number) {
  if (number >= 232) {
    const int level = 8 + 10 * (number - 232);
    return {level, level, level};
  }
  if (number >= 16) {
    const int n = number - 16;
    return {kCubeLevels[static_cast<std::size_t>(n / 36)],
            kCubeLevels[static_cast<std::size_t>(n / 6 % 6)],
            kCubeLevels[static_cast<std::size_t>(n % 6)]};
  }
  const int on = 170;
  return {(number & 1) ? on : 0, (number & 2) ? on : 0, (number & 4) ? on : 0};
}

bool IsGrey(Rgb8 c) {
  const int high = std::max({c.red, c.green, c.blue});
  const int low = std::min({c.red, c.green, c.blue});
  return high - low <= 24;
}

bool IsDarkBasic(std::uint8_t number) {
  // black, red, blue, magenta: white text reads on them
  return number == 0 || number == 1 || number == 4 || number == 5;
}

}  // namespace

ColourMode ChooseColourMode(const ColourAbilities& abilities) {
  if (!abilities.can_set_colours && !abilities.terminfo_rgb) return ColourMode::None;
  const bool colorterm_direct =
      abilities.colorterm != nullptr && (std::strcmp(abilities.colorterm, "truecolor") == 0 ||
                                         std::strcmp(abilities.colorterm, "24bit") == 0);
  if (abilities.terminfo_rgb || colorterm_direct) return ColourMode::Direct;
  if (abilities.colours < 8) return ColourMode::None;
  if (abilities.can_redefine) return ColourMode::Redefinable;
  if (abilities.colours >= 256) return ColourMode::Indexed256;
  return ColourMode::Eight;
}

std::uint8_t Nearest256(RgbTriple colour) {
  const Rgb8 c = EightBit(colour);
  int best = 16;
  int best_distance = std::numeric_limits<int>::max();
  for (int number = 16; number < 256; ++number) {
    const int distance = Distance(c, StandardColour(number));
    if (distance < best_distance) {
      best = number;
      best_distance = distance;
    }
  }
  return static_cast<std::uint8_t>(best);
}

// The VGA palette's dark and light greys, in 8-bit intensity: the basic
// colours' black and light grey stand for them and what lies beyond.
constexpr int kDarkGrey = EightBitIntensity(21);
constexpr int kLightGrey = EightBitIntensity(42);
constexpr std::uint8_t kBasicCyan = 6;

std::uint8_t Nearest8(RgbTriple colour) {
  const Rgb8 c = EightBit(colour);
  if (IsGrey(c)) {
    const int lightness = (c.red + c.green + c.blue) / 3;
    if (lightness <= kDarkGrey) return 0;
    if (lightness >= kLightGrey) return 7;
    // A grey between the two (a dimmed text, a well's face) has no basic
    // colour: black would make a dimmed text look active, light grey would
    // melt a well into its panel. Cyan stands apart from both, and from the
    // accent's blue.
    return kBasicCyan;
  }
  int best = 0;
  int best_distance = std::numeric_limits<int>::max();
  for (int number = 0; number < 8; ++number) {
    const int distance = Distance(c, StandardColour(number));
    if (distance < best_distance) {
      best = number;
      best_distance = distance;
    }
  }
  return static_cast<std::uint8_t>(best);
}

std::vector<ColourDefinition> ColourMapper::Resolve(const std::array<RgbTriple, 16>& palette,
                                                    const std::array<bool, 16>& used) {
  palette_ = palette;
  std::vector<ColourDefinition> definitions;
  std::array<bool, 256> taken{};
  std::array<int, 16> number_of{};
  number_of.fill(-1);
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const RgbTriple colour = palette[i];
    switch (mode_) {
      case ColourMode::Direct: {
        const Rgb8 c = EightBit(colour);
        shown_[i] =
            TerminalColour{true, 0, static_cast<std::uint8_t>(c.red),
                           static_cast<std::uint8_t>(c.green), static_cast<std::uint8_t>(c.blue)};
        break;
      }
      case ColourMode::Indexed256:
        shown_[i] = TerminalColour{false, Nearest256(colour)};
        break;
      case ColourMode::Eight:
      case ColourMode::None:
        shown_[i] = TerminalColour{false, Nearest8(colour)};
        break;
      case ColourMode::Redefinable: {
        if (!used[i]) break;
        // An entry of the same colour as an earlier one shares its number.
        for (std::size_t j = 0; j < i; ++j) {
          if (used[j] && palette[j] == colour && number_of[j] >= 0) number_of[i] = number_of[j];
        }
        if (number_of[i] < 0) {
          const int first = colours_ >= 256 ? 16 : 0;
          const int last = colours_ >= 256 ? 255 : std::min(colours_, 16) - 1;
          const Rgb8 c = EightBit(colour);
          int best = -1;
          int best_distance = std::numeric_limits<int>::max();
          for (int number = first; number <= last; ++number) {
            const int distance = Distance(c, StandardColour(number));
            if (!taken[static_cast<std::size_t>(number)] && distance < best_distance) {
              best = number;
              best_distance = distance;
            }
          }
          // More colours than numbers: share the nearest.
          if (best < 0) best = colours_ >= 256 ? Nearest256(colour) : Nearest8(colour);
          number_of[i] = best;
          taken[static_cast<std::size_t>(best)] = true;
          const auto n = static_cast<std::size_t>(best);
          if (!defined_[n] || !(definitions_[n] == colour)) {
            defined_[n] = true;
            definitions_[n] = colour;
            redefined_ = true;
            definitions.push_back({static_cast<std::uint8_t>(best), colour});
          }
        }
        shown_[i] = TerminalColour{false, static_cast<std::uint8_t>(number_of[i])};
        break;
      }
    }
  }
  return definitions;
}

std::vector<std::uint8_t> ColourMapper::RedefinedNumbers() const {
  std::vector<std::uint8_t> numbers;
  for (std::size_t n = 0; n < defined_.size(); ++n) {
    if (defined_[n]) numbers.push_back(static_cast<std::uint8_t>(n));
  }
  return numbers;
}

void ColourMapper::Pair(std::uint8_t foreground, std::uint8_t background, TerminalColour& fg,
                        TerminalColour& bg) const {
  fg = shown_[foreground & 0x0F];
  bg = shown_[background & 0x0F];
  if (mode_ == ColourMode::Eight && fg == bg &&
      !(palette_[foreground & 0x0F] == palette_[background & 0x0F])) {
    fg.index = IsDarkBasic(bg.index) ? 7 : 0;
  }
}

}  // namespace quibex
