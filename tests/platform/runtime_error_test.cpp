// Protects the runtime error exit: a trapped fault of the 80-bit unit, or an
// integer division by zero, ends the program with the fault's number and its
// place, on standard output.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <string>
#include <thread>
#include <vector>

#include "platform/child_process_support.h"
#include "platform/fpu.h"
#include "platform/linux_platform.h"
#include "platform/services.h"

namespace quibex {
namespace {

struct FaultCase {
  const char* name;
  int expected;
  void (*fault)();
};

void DivideByZero() {
  volatile long double one = 1, zero = 0;
  volatile long double result = one / zero;
  (void)result;
}

void Overflow() {
  volatile long double huge = 1.0e4000L;
  volatile long double result = huge * huge;
  (void)result;
}

// An integer division by zero raises the processor's divide error, which
// arrives as SIGFPE too, with no x87 exception pending. Written in assembly:
// in C++ it would be undefined, and the sanitizers would stop it first.
void IntegerDivideByZero() {
  int dividend = 1;
  const int divisor = 0;
  asm volatile("cltd\n\tidivl %1" : "+a"(dividend) : "c"(divisor) : "edx", "cc");
}

void InvalidOperation() {
  volatile long double zero = 0;
  volatile long double result = zero / zero;
  (void)result;
}

// "Runtime error N at XXXXXXXX." and CR LF, the place in eight hex digits.
bool IsRuntimeErrorLine(const std::string& text, int number) {
  const std::string prefix = "Runtime error " + std::to_string(number) + " at ";
  if (text.size() != prefix.size() + 8 + 3 || text.compare(0, prefix.size(), prefix) != 0)
    return false;
  for (std::size_t i = prefix.size(); i < prefix.size() + 8; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(text[i])) ||
        std::islower(static_cast<unsigned char>(text[i]))) {
      return false;
    }
  }
  return text.compare(prefix.size() + 8, 3, ".\r\n") == 0;
}

TEST(RuntimeErrorTest, TrappedFaultsEndTheProgramWithTheirNumber) {
  const FaultCase cases[] = {
      {"division by zero", 200, DivideByZero},
      {"integer division by zero", 200, IntegerDivideByZero},
      {"overflow", 205, Overflow},
      {"invalid operation", 207, InvalidOperation},
  };
  for (const FaultCase& c : cases) {
    const testing::ChildResult result = testing::RunInChild([&c] {
      LinuxPlatform platform;  // starts the runtime: trapping control word, handler
      InstallPlatform(&platform);
      c.fault();
      std::printf("went on\n");
    });
    EXPECT_TRUE(result.exited) << c.name << " ended by signal " << result.signal_number;
    EXPECT_EQ(result.exit_code, c.expected) << c.name;
    EXPECT_TRUE(IsRuntimeErrorLine(result.standard_output, c.expected))
        << c.name << ": " << result.standard_output;
  }
}

// quibex-bench's worker threads run the kernels under the trapping word too:
// threads that trap together end the program once, with one line, and none
// goes on.
TEST(RuntimeErrorTest, ThreadsTrappingTogetherEndTheProgramOnce) {
  const testing::ChildResult result = testing::RunInChild([] {
    LinuxPlatform platform;
    InstallPlatform(&platform);
    constexpr int kThreads = 4;
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&ready] {
        ready.fetch_add(1);
        while (ready.load() < kThreads) {
        }
        IntegerDivideByZero();
        std::printf("went on\n");
      });
    }
    for (std::thread& thread : threads) thread.join();
    std::printf("joined\n");
  });
  EXPECT_TRUE(result.exited) << "ended by signal " << result.signal_number;
  EXPECT_EQ(result.exit_code, 200);
  EXPECT_TRUE(IsRuntimeErrorLine(result.standard_output, 200)) << result.standard_output;
}

TEST(RuntimeErrorTest, TheRuntimeStartsWithTheTrappingControlWord) {
  const testing::ChildResult result = testing::RunInChild([] {
    LinuxPlatform platform;
    // Bit 6 is reserved and reads as 1 on current units; compare the defined bits.
    std::printf("%04X\n", ReadFpuControlWord() & 0x1F3F);
  });
  EXPECT_EQ(result.standard_output, "1332\n");
}

// Without the trapping word the same operations pass silently, which is what
// the masked sections rely on.
TEST(RuntimeErrorTest, MaskedSectionsDoNotTrap) {
  const testing::ChildResult result = testing::RunInChild([] {
    LinuxPlatform platform;
    InstallPlatform(&platform);
    {
      FpuControlScope masked(kFpuControlFormat);
      DivideByZero();
      InvalidOperation();
    }
    volatile long double after = 1.5L;
    after = after * 2;
    std::printf("%s\n", std::string(FormatReal(after, 0, 0, 9).view()).c_str());
  });
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.standard_output, "3\n");
}

}  // namespace
}  // namespace quibex
