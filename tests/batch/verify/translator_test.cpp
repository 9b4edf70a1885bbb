// Protects --verify where x86 translators and emulators run it, with real
// programs nobody here wrote: under qemu-x86_64 (user mode), whose x87 is
// exact, every kernel agrees, in every precision and rounding mode too;
// under valgrind, whose x87 computes in double, --verify exits with 1 and
// names Comp64Ops and Ext80Ops with a 53-bit reading. A missing program
// fails the test by name.
#include <gtest/gtest.h>

#include <string>

#include "platform/child_process_support.h"

namespace quibex::batch {
namespace {

std::string Required(const std::string& program, const std::string& package) {
  const std::string path = testing::FindOnPath(program);
  EXPECT_FALSE(path.empty()) << program << " is missing: install " << package
                             << " (scripts/install-dependencies)";
  return path;
}

testing::ChildResult RunUnder(const std::string& translator,
                              const std::vector<std::string>& arguments) {
  testing::ChildProcess child = testing::ChildProcess::StartProgram(translator, arguments, {"87"});
  return child.Finish();
}

#ifdef QUIBEX_SANITIZED
// An instrumented build runs under neither: its shadow memory is more than
// either translator maps. The optimised build's tests run these.
#define SKIP_WHEN_SANITIZED() GTEST_SKIP() << "runs in the optimised build"
#else
#define SKIP_WHEN_SANITIZED() (void)0
#endif

TEST(TranslatorTest, UnderQemuUserEveryKernelAgreesInEveryMode) {
  SKIP_WHEN_SANITIZED();
  const std::string qemu = Required("qemu-x86_64", "qemu-user");
  ASSERT_FALSE(qemu.empty());
  const testing::ChildResult verify = RunUnder(qemu, {QUIBEX_BENCH_BINARY, "--verify"});
  EXPECT_EQ(verify.exit_code, 0) << verify.standard_output << verify.standard_error;
  EXPECT_TRUE(verify.standard_output.ends_with("verify: every figure agrees with the reference\n"))
      << verify.standard_output;
  const testing::ChildResult modes = RunUnder(qemu, {QUIBEX_BENCH_BINARY, "--verify", "--modes"});
  EXPECT_EQ(modes.exit_code, 0) << modes.standard_output << modes.standard_error;
  EXPECT_TRUE(modes.standard_output.ends_with(
      "verify --modes: every kernel and edge case agrees under all 12 modes\n"))
      << modes.standard_output;
}

TEST(TranslatorTest, UnderValgrindTheDoubleX87IsCaughtAndRead) {
  SKIP_WHEN_SANITIZED();
  const std::string valgrind = Required("valgrind", "valgrind");
  ASSERT_FALSE(valgrind.empty());
  const testing::ChildResult verify =
      RunUnder(valgrind, {"--tool=none", "-q", QUIBEX_BENCH_BINARY, "--verify"});
  EXPECT_EQ(verify.exit_code, 1) << verify.standard_output << verify.standard_error;
  const std::string& out = verify.standard_output;
  for (const char* expected :
       {"Int16Ops    checksum ", "Comp64Ops: 2 items differ\n",
        "likely cause: every differing value is its reference rounded to 53 significant bits",
        "Ext80Ops: ", "likely cause: 53-bit precision: ",
        "verify: Comp64Ops and Ext80Ops differ from the reference\n"}) {
    EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
  }
  // The integer kernels and the 48-bit one are computed alike there.
  EXPECT_NE(out.find("Real48Ops   checksum "), std::string::npos) << out;
  EXPECT_EQ(out.find("Int16Ops:"), std::string::npos) << out;
}

}  // namespace
}  // namespace quibex::batch
