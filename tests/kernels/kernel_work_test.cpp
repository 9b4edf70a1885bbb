// Protects the measured work itself: disassembles the timed loops in this
// very binary and counts, per pass, the operations, the operand loads and
// the stores to the sink, so that a compiler that drops, merges, hoists or
// vectorises work, or a call slipped into a loop, fails here; and the one
// count of the pass that each loop keeps as the evidence of its passes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

namespace quibex {
namespace {

// One instruction of the disassembly: mnemonic and operands.
struct Instruction {
  std::string mnemonic;
  std::string operands;
};

// The instructions of one function of the running test binary, by its
// mangled name, as objdump disassembles them.
std::vector<Instruction> Disassemble(const std::string& symbol) {
  const std::string command = "objdump -d --no-show-raw-insn --disassemble=" + symbol + " /proc/" +
                              std::to_string(::getpid()) + "/exe 2>&1";
  std::vector<Instruction> instructions;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return instructions;
  std::array<char, 512> buffer;
  // "  115038:\tmov    (%rdi),%ax"
  const std::regex line(R"(^\s*[0-9a-f]+:\t(\S+)\s*(\S*).*$)");
  while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) {
    std::string text(buffer.data());
    if (!text.empty() && text.back() == '\n') text.pop_back();
    std::smatch match;
    if (std::regex_match(text, match, line)) instructions.push_back({match[1], match[2]});
  }
  ::pclose(pipe);
  return instructions;
}

int Count(const std::vector<Instruction>& instructions, const std::string& mnemonic,
          const std::string& operands_pattern = ".*") {
  const std::regex operands(operands_pattern);
  int count = 0;
  for (const Instruction& instruction : instructions) {
    if (instruction.mnemonic == mnemonic && std::regex_match(instruction.operands, operands))
      ++count;
  }
  return count;
}

bool Mentions(const std::vector<Instruction>& instructions, const std::regex& pattern) {
  for (const Instruction& instruction : instructions) {
    if (std::regex_search(instruction.mnemonic + " " + instruction.operands, pattern)) return true;
  }
  return false;
}

struct Expected {
  std::string mnemonic;
  std::string operands;  // a pattern; ".*" for any
  int count;
};

struct LoopCase {
  const char* name;
  const char* symbol;
  std::vector<Expected> per_pass;
};

// The measured loops are those of the optimised build without sanitizers;
// a debug or instrumented build calls helpers everywhere by design.
#if defined(__SANITIZE_ADDRESS__) || !defined(__OPTIMIZE__)
constexpr bool kLoopsAsMeasured = false;
#else
constexpr bool kLoopsAsMeasured = true;
#endif

#define SKIP_UNLESS_LOOPS_AS_MEASURED() \
  if (!kLoopsAsMeasured) GTEST_SKIP() << "not the optimised, uninstrumented build"

// A memory operand at a constant offset from a register: "0x42(%rdi)", "(%rdi)".
const std::string kMemory = R"((0x[0-9a-f]+)?\(%r\w+\))";

TEST(KernelWorkTest, EachPassHoldsItsThirtyTwoOperations) {
  SKIP_UNLESS_LOOPS_AS_MEASURED();
  const LoopCase cases[] = {
      {"16-bit",
       "_ZN6quibex12RunInt16LoopERNS_9Int16DataEi",
       {
           {"mov", kMemory + ",%ax", 32},  // left operands
           {"add", kMemory + ",%ax", 8},
           {"sub", kMemory + ",%ax", 8},
           {"imul", kMemory + ",%ax", 8},
           {"cwtd", ".*", 8},
           {"idivw", kMemory, 8},          // the 16-bit division itself
           {"mov", "%ax," + kMemory, 32},  // every result to the sink
       }},
      {"32-bit",
       "_ZN6quibex12RunInt32LoopERNS_9Int32DataEi",
       {
           {"mov", kMemory + ",%eax", 32},
           {"add", kMemory + ",%eax", 8},
           {"sub", kMemory + ",%eax", 8},
           {"imul", kMemory + ",%eax", 8},
           {"cltd", ".*", 8},
           {"idivl", kMemory, 8},
           {"mov", "%eax," + kMemory, 32},
       }},
      {"64-bit comp",
       "_ZN6quibex13RunComp64LoopERNS_10Comp64DataEi",
       {
           {"fildll", kMemory, 64},
           {"faddp", ".*", 8},
           {"fsubrp", ".*", 8},
           {"fmulp", ".*", 8},
           {"fdivrp", ".*", 8},
           {"fistpll", kMemory, 32},  // the rounding store, never fisttp
           {"fisttpll", ".*", 0},
       }},
      {"80-bit",
       "_ZN6quibex12RunExt80LoopERNS_9Ext80DataEi",
       {
           {"fldt", kMemory, 64},
           {"faddp", ".*", 8},
           {"fsubrp", ".*", 8},
           {"fmulp", ".*", 8},
           {"fdivrp", ".*", 8},
           {"fstpt", kMemory, 32},
       }},
  };
  for (const LoopCase& c : cases) {
    const std::vector<Instruction> loop = Disassemble(c.symbol);
    ASSERT_FALSE(loop.empty()) << c.name << ": objdump found no " << c.symbol;
    for (const Expected& e : c.per_pass) {
      EXPECT_EQ(Count(loop, e.mnemonic, e.operands), e.count)
          << c.name << ": " << e.mnemonic << " " << e.operands;
    }
    EXPECT_EQ(Count(loop, "call"), 0) << c.name;
    EXPECT_FALSE(Mentions(loop, std::regex("%[xyz]mm"))) << c.name << " is vectorised";
  }
}

TEST(KernelWorkTest, Real48PassComputesInTheUnitAndStoresEveryResult) {
  SKIP_UNLESS_LOOPS_AS_MEASURED();
  const std::vector<Instruction> loop = Disassemble("_ZN6quibex13RunReal48LoopERNS_10Real48DataEi");
  ASSERT_FALSE(loop.empty());
  // One operation of each kind per pass step, in the 80-bit unit (AT&T
  // spells the popping forms fsubp/fsubrp and fdivp/fdivrp either way).
  EXPECT_EQ(Count(loop, "faddp") + Count(loop, "fadd"), 8);
  EXPECT_EQ(
      Count(loop, "fsubp") + Count(loop, "fsubrp") + Count(loop, "fsub") + Count(loop, "fsubr"), 8);
  EXPECT_EQ(Count(loop, "fmulp") + Count(loop, "fmul"), 8);
  EXPECT_EQ(
      Count(loop, "fdivp") + Count(loop, "fdivrp") + Count(loop, "fdiv") + Count(loop, "fdivr"), 8);
  // The sink follows the 64 six-byte operands, at offset 384 = 0x180: every
  // operation writes its four low bytes there (a zero result by a path of
  // its own, hence at least 32 such stores).
  EXPECT_GE(
      Count(loop, "mov", R"(%\w+,0x180\(%r\w+\))") + Count(loop, "movl", R"(\$0x0,0x180\(%r\w+\))"),
      32);
  EXPECT_EQ(Count(loop, "call"), 0);
  EXPECT_FALSE(Mentions(loop, std::regex("%[xyz]mm")));
}

TEST(KernelWorkTest, EveryLoopCountsEachPassOnceInARegisterOfItsOwn) {
  SKIP_UNLESS_LOOPS_AS_MEASURED();
  const char* loops[] = {
      "_ZN6quibex12RunInt16LoopERNS_9Int16DataEi",
      "_ZN6quibex12RunInt32LoopERNS_9Int32DataEi",
      "_ZN6quibex13RunStringLoopERNS_10StringDataEi",
      "_ZN6quibex13RunReal48LoopERNS_10Real48DataEi",
      "_ZN6quibex13RunComp64LoopERNS_10Comp64DataEi",
      "_ZN6quibex12RunExt80LoopERNS_9Ext80DataEi",
  };
  for (const char* symbol : loops) {
    const std::vector<Instruction> loop = Disassemble(symbol);
    ASSERT_FALSE(loop.empty()) << symbol;
    // One addition to the count per pass, in %ebx, which no kernel
    // instruction touches: nothing else of the loop changes for it.
    EXPECT_EQ(Count(loop, "add", R"(\$0x1,%ebx)"), 1) << symbol;
  }
}

TEST(KernelWorkTest, StringLoopMovesCharactersWithoutCalls) {
  SKIP_UNLESS_LOOPS_AS_MEASURED();
  const std::vector<Instruction> loop = Disassemble("_ZN6quibex13RunStringLoopERNS_10StringDataEi");
  ASSERT_FALSE(loop.empty());
  EXPECT_EQ(Count(loop, "call"), 0);
  EXPECT_GE(Count(loop, "rep"), 12) << "each operation's scratch and store moves";
}

}  // namespace
}  // namespace quibex
