// Writes quibex-bench's shell completions from its table of options, when
// the program is built, so that they never fall behind the options:
//   quibex_completion_writer bash FILE   the bash completion
//   quibex_completion_writer zsh FILE    the zsh completion (_quibex-bench)
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "batch/cli/bench_options.h"

namespace {

using quibex::batch::BenchOptionCompletions;
using quibex::batch::OptionCompletion;
using quibex::batch::ValueCompletion;

bool TakesWords(const OptionCompletion& option) {
  return option.completion == ValueCompletion::Words ||
         option.completion == ValueCompletion::WordsOrFiles;
}
bool TakesFiles(const OptionCompletion& option) {
  return option.completion == ValueCompletion::Files ||
         option.completion == ValueCompletion::WordsOrFiles;
}

void WriteBash(std::ostream& out, const std::vector<OptionCompletion>& options) {
  out << "# bash completion for quibex-bench, written from its table of options when it was\n"
         "# built.\n"
         "_quibex_bench() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
         "  local before=${COMP_WORDS[COMP_CWORD-2]}\n"
         "  COMPREPLY=()\n"
         "  # --option=value: bash splits the word at the equals sign.\n"
         "  if [[ $cur == = ]]; then cur=; fi\n"
         "  if [[ $prev == = ]]; then prev=$before; before=${COMP_WORDS[COMP_CWORD-3]}; fi\n"
         "  local words= files=\n"
         "  case $prev in\n";
  for (const OptionCompletion& option : options) {
    if (option.value_count == 0) continue;
    out << "    " << option.name << ")";
    if (TakesWords(option)) out << " words='" << option.words << "'";
    if (TakesFiles(option)) out << " files=1";
    if (!TakesWords(option) && !TakesFiles(option)) out << " return 0";
    out << " ;;\n";
  }
  out << "    *)\n";
  // The second value of an option of two (--compare A B).
  out << "      case $before in\n";
  for (const OptionCompletion& option : options) {
    if (option.value_count != 2) continue;
    out << "        " << option.name << ")" << (TakesFiles(option) ? " files=1" : " return 0")
        << " ;;\n";
  }
  out << "      esac ;;\n"
         "  esac\n"
         "  if [[ -n $words || -n $files ]]; then\n"
         "    [[ -n $words ]] && COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
         "    if [[ -n $files ]]; then\n"
         "      compopt -o filenames 2>/dev/null\n"
         "      local IFS=$'\\n'\n"
         "      COMPREPLY+=($(compgen -f -- \"$cur\"))\n"
         "    fi\n"
         "    return 0\n"
         "  fi\n"
         "  COMPREPLY=($(compgen -W '";
  for (std::size_t i = 0; i < options.size(); ++i) out << (i > 0 ? " " : "") << options[i].name;
  for (const OptionCompletion& option : options) {
    if (!option.short_name.empty()) out << " " << option.short_name;
  }
  out << "' -- \"$cur\"))\n"
         "}\n"
         "complete -F _quibex_bench quibex-bench\n";
}

// Text inside a single-quoted zsh word, and inside an option's [...] of
// _arguments, which ends at ']' and takes ':' as a separator.
std::string ZshDescription(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '\'') {
      escaped += "'\\''";
    } else if (c == '[' || c == ']' || c == ':' || c == '\\') {
      escaped += '\\';
      escaped += c;
    } else {
      escaped += c;
    }
  }
  return escaped;
}

void WriteZsh(std::ostream& out, const std::vector<OptionCompletion>& options) {
  out << "#compdef quibex-bench\n"
         "# zsh completion for quibex-bench, written from its table of options when it was\n"
         "# built.\n"
         "_arguments \\\n";
  for (const OptionCompletion& option : options) {
    out << "  '" << option.name << "[" << ZshDescription(option.summary) << "]";
    for (int v = 0; v < option.value_count; ++v) {
      const std::string message = "value" + (option.value_count > 1 ? std::to_string(v + 1) : "");
      out << ":" << message << ":";
      if (option.completion == ValueCompletion::WordsOrFiles) {
        out << "{_alternative \"words\\:word\\:(" << option.words << ")\" \"files\\:file\\:_files\"}";
      } else if (TakesWords(option)) {
        out << "(" << option.words << ")";
      } else if (TakesFiles(option)) {
        out << "_files";
      } else {
        out << " ";
      }
    }
    out << "' \\\n";
  }
  // The short names last, each with its long option's description; the
  // last line ends the command.
  std::vector<const OptionCompletion*> short_names;
  for (const OptionCompletion& option : options) {
    if (!option.short_name.empty()) short_names.push_back(&option);
  }
  for (std::size_t i = 0; i < short_names.size(); ++i) {
    out << "  '" << short_names[i]->short_name << "[" << ZshDescription(short_names[i]->summary)
        << "]'" << (i + 1 < short_names.size() ? " \\\n" : "\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::string_view(argv[1]) != "bash" && std::string_view(argv[1]) != "zsh")) {
    std::cerr << "usage: quibex_completion_writer bash|zsh FILE\n";
    return 2;
  }
  std::ofstream file(argv[2], std::ios::binary);
  const std::vector<OptionCompletion> options = BenchOptionCompletions();
  if (std::string_view(argv[1]) == "bash") {
    WriteBash(file, options);
  } else {
    WriteZsh(file, options);
  }
  file.close();
  if (!file) {
    std::cerr << "quibex_completion_writer: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
