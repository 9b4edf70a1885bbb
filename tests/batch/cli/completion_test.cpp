// Protects the shell completions the build writes from the table of
// options: bash loads its file and completes options and their words, zsh
// reads its file, and neither falls behind the table.
#include <gtest/gtest.h>

#include <string>

#include "batch/cli/bench_options.h"
#include "tests/batch/bench_support.h"
#include "tests/platform/child_process_support.h"

namespace quibex::batch {
namespace {

const std::string kBashCompletion = std::string(QUIBEX_COMPLETIONS_DIR) + "/quibex-bench";
const std::string kZshCompletion = std::string(QUIBEX_COMPLETIONS_DIR) + "/_quibex-bench";

// What bash's completion function offers for the words typed so far, the
// last being the one completed, one a line.
std::string BashCompletes(const std::string& bash, const std::string& words, int word) {
  const std::string script = "source \"$0\"; complete -p quibex-bench; COMP_WORDS=(" + words +
                             "); COMP_CWORD=" + std::to_string(word) +
                             "; _quibex_bench; printf '%s\\n' \"${COMPREPLY[@]}\"";
  const testing::ChildResult result = testing::RunProgram(bash, {"-c", script, kBashCompletion}, {});
  EXPECT_EQ(result.exit_code, 0) << result.standard_error;
  return result.standard_output;
}

TEST(CompletionTest, BashLoadsItAndCompletesOptionsAndTheirWords) {
  const std::string bash = testing::FindOnPath("bash");
  ASSERT_FALSE(bash.empty()) << "bash is missing: scripts/install-dependencies installs it";
  struct Case {
    std::string words;
    int word;
    std::string expected;
  };
  const Case cases[] = {
      {"quibex-bench --for", 1, "complete -F _quibex_bench quibex-bench\n--format\n"},
      {"quibex-bench --history", 1,
       "complete -F _quibex_bench quibex-bench\n--history-file\n--history\n--history-show\n"
       "--history-delete\n--history-keep\n"},
      {"quibex-bench --format m", 2, "complete -F _quibex_bench quibex-bench\nmarkdown\n"},
      {"quibex-bench --run f", 2, "complete -F _quibex_bench quibex-bench\nfull\nfpu\n"},
      {"quibex-bench -V", 1, "complete -F _quibex_bench quibex-bench\n-V\n"},
      // --option=value: bash splits at the equals sign.
      {"quibex-bench --against = b", 3, "complete -F _quibex_bench quibex-bench\nbest\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(BashCompletes(bash, c.words, c.word), c.expected) << c.words;
}

TEST(CompletionTest, EveryOptionOfTheTableIsCompleted) {
  const std::string bash_text = ReadFileText(kBashCompletion);
  const std::string zsh_text = ReadFileText(kZshCompletion);
  for (const std::string_view name : BenchOptionNames()) {
    std::string in_bash = " ";
    in_bash.append(name);
    std::string in_zsh = "'";
    in_zsh.append(name);
    in_zsh += '[';
    EXPECT_NE(bash_text.find(in_bash), std::string::npos) << name;
    EXPECT_NE(zsh_text.find(in_zsh), std::string::npos) << name;
  }
  for (const std::string_view short_name : {"-h", "-V"}) {
    std::string in_zsh = "'";
    in_zsh.append(short_name);
    in_zsh += '[';
    EXPECT_NE(zsh_text.find(in_zsh), std::string::npos) << short_name;
  }
}

TEST(CompletionTest, ZshReadsItsCompletion) {
  const std::string zsh = testing::FindOnPath("zsh");
  ASSERT_FALSE(zsh.empty()) << "zsh is missing: scripts/install-dependencies installs it";
  EXPECT_TRUE(ReadFileText(kZshCompletion).starts_with("#compdef quibex-bench\n"));
  const testing::ChildResult syntax = testing::RunProgram(zsh, {"-n", kZshCompletion}, {});
  EXPECT_EQ(syntax.exit_code, 0) << syntax.standard_error;
  // Loaded as zsh's completion system loads it, from its folder on fpath.
  const testing::ChildResult loaded = testing::RunProgram(
      zsh,
      {"-f", "-c",
       "fpath=(\"$0\" $fpath); autoload -Uz compinit; compinit -u -D; "
       "print -r -- ${_comps[quibex-bench]}",
       QUIBEX_COMPLETIONS_DIR},
      {});
  EXPECT_EQ(loaded.exit_code, 0) << loaded.standard_error;
  EXPECT_EQ(loaded.standard_output, "_quibex-bench\n");
}

}  // namespace
}  // namespace quibex::batch
