// Protects the date and time texts, the seconds-of-day clock, the error tone
// and the two keyboard routines.
#include "util/clock_keys.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/headless/headless_platform.h"
#include "platform/services.h"

namespace quibex {
namespace {

// Builds microseconds since midnight. The LL factor makes the sum 64-bit, which most hours need:
// 13:45:30.25 is 49530 seconds, then 4953025 hundredths, then 49530250000 microseconds, beyond 32
// bits.
constexpr std::int64_t At(int hour, int minute, int second, int hundredths, int microseconds = 0) {
  return ((hour * 3600LL + minute * 60 + second) * 100 + hundredths) * 10000 + microseconds;
}

TEST(DateTextTest, DayMonthAndYearInTwoCharactersEach) {
  struct Case {
    ClockDate date;
    const char* expected;
  };
  // The day is padded with a blank but the month with a zero, and the year keeps its last two
  // digits, so 2000 ends in 00. The fourth number of a date leaves no trace in the text.
  const Case cases[] = {
      {{1996, 3, 5, 2}, " 5.03.96"},
      {{2000, 1, 1, 6}, " 1.01.00"},
      {{1999, 12, 31, 5}, "31.12.99"},
      {{2026, 12, 20, 0}, "20.12.26"},
  };
  for (const Case& c : cases) {
    HeadlessOptions options;
    options.date = c.date;
    HeadlessPlatform platform(options);
    // GetDateText takes no argument, so the date reaches it through the installed platform.
    // Declared after the platform, the scope also ends before it.
    ScopedPlatform scope(platform);
    EXPECT_EQ(GetDateText().view(), c.expected);
  }
}

TEST(TimeTextTest, HourAndMinuteWithAColon) {
  struct Case {
    std::int64_t time_us;
    const char* expected;
  };
  // Seconds are cut off, not rounded: 23:59:59.99 stays 23:59 and 10:00:30 stays 10:00. The hour
  // is padded with a blank, the minute with a zero.
  const Case cases[] = {
      {At(9, 5, 0, 0), " 9:05"},
      {At(0, 0, 0, 0), " 0:00"},
      {At(23, 59, 59, 99), "23:59"},
      {At(10, 0, 30, 0), "10:00"},
  };
  for (const Case& c : cases) {
    HeadlessOptions options;
    options.start_time_us = c.time_us;
    HeadlessPlatform platform(options);
    ScopedPlatform scope(platform);
    EXPECT_EQ(GetTimeText().view(), c.expected);
  }
}

TEST(SecondsOfDayTest, ExactSumsAndMicrosecondResolution) {
  struct Case {
    std::int64_t time_us;
    long double expected;
  };
  const Case cases[] = {
      {At(13, 45, 30, 25), 49530.25L},
      {At(0, 0, 0, 0), 0.0L},
      {At(23, 59, 59, 99), 86399.99L},
      // Microseconds within the hundredth count: a 12 ms kernel is not 10 or 20.
      {At(13, 45, 30, 25, 1234), 49530.251234L},
      {At(0, 0, 0, 0, 1), 0.000001L},
  };
  for (const Case& c : cases) {
    HeadlessOptions options;
    options.start_time_us = c.time_us;
    HeadlessPlatform platform(options);
    ScopedPlatform scope(platform);
    const long double seconds = Real48ToExt80(SecondsOfDay());
    // The narrowing keeps 40 bits: 2^-23 s apart above 65536 s.
    const long double tolerance = c.expected == 0 ? 0 : std::ldexp(c.expected, -39);
    // The tolerance is the expected value times 2^-39, between one and two steps of a 40-bit
    // mantissa: about 9e-8 for 49530.25, where one step is 2^-24, about 6e-8. Midnight has no
    // tolerance and must come back as exactly 0.
    EXPECT_NEAR(static_cast<double>(seconds), static_cast<double>(c.expected),
                static_cast<double>(tolerance))
        << static_cast<double>(c.expected);
  }
  // 49530.25 is 198121 quarters, an 18-bit number, so a 40-bit mantissa holds it without rounding
  // and strict equality can be asked for.
  HeadlessOptions options;
  options.start_time_us = At(13, 45, 30, 25);
  HeadlessPlatform platform(options);
  ScopedPlatform scope(platform);
  EXPECT_EQ(Real48ToExt80(SecondsOfDay()), 49530.25L) << "exactly";
}

TEST(SecondsOfDayTest, AReadingAfterMidnightIsSmaller) {
  HeadlessOptions options;
  options.start_time_us = At(23, 59, 59, 99);
  // The first reading gives 86399.99; 60 ms later the clock stands at 86400.05, which wraps to
  // 0.05. The value carries no day, so subtracting two readings across midnight gives a negative
  // span.
  options.steady_advance_per_read_us = 60000;
  HeadlessPlatform platform(options);
  ScopedPlatform scope(platform);
  const long double before = Real48ToExt80(SecondsOfDay());
  const long double after = Real48ToExt80(SecondsOfDay());
  EXPECT_LT(after - before, 0);
  EXPECT_NEAR(static_cast<double>(after), 0.05, 1e-9);
}

// The tone is the display's; with none open the wait still takes its time.
TEST(ErrorToneTest, SoundsForSixteenMillisecondsAndStops) {
  for (bool display_open : {true, false}) {
    HeadlessPlatform platform;
    ScopedPlatform scope(platform);
    if (display_open) {
      ASSERT_TRUE(OpenDisplayBackend(nullptr));
    }
    const std::int64_t start = platform.NowMicroseconds();
    ErrorTone();
    EXPECT_EQ(platform.Waits(), std::vector<std::uint16_t>{16});
    EXPECT_EQ(platform.NowMicroseconds(), start + 16000);
    if (!display_open) {
      EXPECT_TRUE(platform.Tones().empty());
      continue;
    }
    ASSERT_EQ(platform.Tones().size(), 2u);
    EXPECT_EQ(platform.Tones()[0].frequency_hz, 4096);
    EXPECT_EQ(platform.Tones()[0].at_us, start);
    EXPECT_EQ(platform.Tones()[1].frequency_hz, 0) << "the speaker is left silent";
    EXPECT_EQ(platform.Tones()[1].at_us, start + 16000);
  }
}

// Members are initialised in the order declared, and that order matters: the platform must exist
// before the scope installs it, and must be installed before the display is opened.
class KeyboardRoutineTest : public ::testing::Test {
 protected:
  // Stamps each key with the present time, so it is due without the clock having to move.
  void Type(std::initializer_list<KeyCode> keys) {
    for (KeyCode key : keys) platform_.AddKey(platform_.NowMicroseconds(), key);
  }
  HeadlessPlatform platform_;
  ScopedPlatform scope_{platform_};
  bool opened_ = OpenDisplayBackend(nullptr);
};

TEST_F(KeyboardRoutineTest, DrainKeysReturnsTheLastCharacter) {
  struct Case {
    std::vector<KeyCode> keys;
    std::uint8_t expected;
  };
  // An extended key reads as two characters, the second being its scan code, so F1 as the last key
  // gives 59. That is also the code of ';', so the result alone cannot tell the two apart. No keys
  // give 0.
  const Case cases[] = {
      {{}, 0},
      {{KeyCode::Ordinary('a'), KeyCode::Ordinary(kKeyEscape)}, 27},
      {{KeyCode::Ordinary(kKeyEscape), KeyCode::Ordinary('a')}, 97},
      {{KeyCode::Ordinary(kKeyEscape), KeyCode::Extended(kScanF1)}, 59},
      {{KeyCode::Extended(kScanF1)}, 59},
  };
  for (const Case& c : cases) {
    for (KeyCode key : c.keys) platform_.AddKey(platform_.NowMicroseconds(), key);
    EXPECT_EQ(DrainKeys(), c.expected);
    EXPECT_FALSE(ConsoleKeyWaiting()) << "the drain consumes both characters of an extended key";
  }
}

// After a quit request the drain ends in Escape, whatever keys came before
// or after the quit's own Escape and however many a full buffer dropped.
TEST(DrainKeysTest, AQuitRequestOutranksEveryKey) {
  struct Case {
    const char* what;
    int keys_before;
    int keys_after_its_escape;
  };
  const Case cases[] = {
      {"no keys", 0, 0},
      {"a key before", 1, 0},
      {"a key after the quit's Escape", 1, 1},
      {"a full buffer before", 40, 0},
  };
  for (const Case& c : cases) {
    HeadlessPlatform platform;
    ScopedPlatform scope(platform);
    ASSERT_TRUE(OpenDisplayBackend(nullptr));
    for (int i = 0; i < c.keys_before; ++i) {
      platform.AddKey(platform.NowMicroseconds(), KeyCode::Ordinary('a'));
    }
    RequestQuit();
    ConsoleKeyWaiting();  // the keys and the quit's Escape, as far as they fit
    // These keys arrive after the quit's Escape was queued and so lie behind it; a drain that
    // merely kept the last character would return 98 here, not 27.
    for (int i = 0; i < c.keys_after_its_escape; ++i) {
      platform.AddKey(platform.NowMicroseconds(), KeyCode::Ordinary('b'));
    }
    EXPECT_EQ(DrainKeys(), kKeyEscape) << c.what;
    EXPECT_FALSE(ConsoleKeyWaiting()) << c.what;
  }
}

TEST_F(KeyboardRoutineTest, FlushKeysEmptiesTheBufferWithoutWaiting) {
  // A lone extended key exposes a flush that removes one character per key, since the scan code
  // would still be waiting.
  Type({KeyCode::Extended(kScanF1)});
  FlushKeys();
  EXPECT_FALSE(ConsoleKeyWaiting());
  Type({KeyCode::Ordinary('a'), KeyCode::Extended(kScanUp), KeyCode::Ordinary('b')});
  FlushKeys();
  EXPECT_FALSE(ConsoleKeyWaiting());
  const std::int64_t before = platform_.NowMicroseconds();
  FlushKeys();  // empty: returns at once, the clock does not move
  EXPECT_EQ(platform_.NowMicroseconds(), before);
}

}  // namespace
}  // namespace quibex
