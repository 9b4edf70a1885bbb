// The failures' texts, one row per step of the writer.
#include "batch/text/output_failure_text.h"

#include <array>
#include <cstring>
#include <string_view>

namespace quibex::batch {

namespace {

// Told rows get the system's words for the error number after their text. Omitted rows say
// everything themselves, so the number is not looked at.
enum class Reason { Told, Omitted };
// A kind of file that is refused: the message says what is taken instead.
enum class Kind { Refused, Other };

// One row of the table. The step is held only for the compile-time check below; the lookup goes by
// the row's position.
struct StepText {
  OutputStep step;
  std::string_view text;
  Reason reason;
  Kind kind;
};

// clang-format off
constexpr auto kStepTexts = std::to_array<StepText>({
    {OutputStep::DescriptorNotWritable, "names a descriptor that is not open for writing", Reason::Omitted, Kind::Other},
    {OutputStep::Inspect,               "cannot use it",                                   Reason::Told,    Kind::Other},
    {OutputStep::FifoWithoutReader,     "is a FIFO that nobody reads",                     Reason::Omitted, Kind::Other},
    {OutputStep::OpenStream,            "cannot open it",                                  Reason::Told,    Kind::Other},
    {OutputStep::ChangedWhileOpened,    "changed while it was opened",                     Reason::Omitted, Kind::Other},
    {OutputStep::Directory,             "is a directory",                                  Reason::Omitted, Kind::Other},
    {OutputStep::BlockDevice,           "is a block device",                               Reason::Omitted, Kind::Refused},
    {OutputStep::Socket,                "is a socket",                                     Reason::Omitted, Kind::Refused},
    {OutputStep::OtherKind,             "is not a regular file",                           Reason::Omitted, Kind::Refused},
    {OutputStep::NoFileBeside,          "cannot create a file beside it",                  Reason::Told,    Kind::Other},
    {OutputStep::StickyDirectory,
     "cannot replace it: the directory is sticky and neither it nor the file is yours",   Reason::Omitted, Kind::Other},
    {OutputStep::OthersFileInStickyDirectory,
     "belongs to another user, in a sticky directory that anyone may write to",             Reason::Omitted, Kind::Other},
    {OutputStep::Create,                "cannot create it",                                Reason::Told,    Kind::Other},
    {OutputStep::Write,                 "cannot write it",                                 Reason::Told,    Kind::Other},
    {OutputStep::Stopped,               "stopped by a request to quit while writing it",   Reason::Omitted, Kind::Other},
    {OutputStep::ReaderGone,            "cannot write it",                                 Reason::Told,    Kind::Other},
    {OutputStep::Replace,               "cannot put it in place",                          Reason::Told,    Kind::Other},
    {OutputStep::Fifo,                  "is a FIFO",                                       Reason::Omitted, Kind::Refused},
    {OutputStep::CharacterDevice,       "is a character device",                           Reason::Omitted, Kind::Refused},
    {OutputStep::SymbolicLink,          "is a symbolic link",                              Reason::Omitted, Kind::Refused},
});
// clang-format on

constexpr bool EveryStepHasItsRow() {
  // Each row must stand at the index equal to its step's value, because OutputFailureText indexes
  // the table with the step and does not search it. Two swapped rows would otherwise give each
  // other's messages without any error.
  for (std::size_t i = 0; i < kStepTexts.size(); ++i) {
    if (static_cast<std::size_t>(kStepTexts[i].step) != i) return false;
  }
  // The loop sees only rows that exist, so the size is checked too: a missing last row would leave
  // SymbolicLink indexing past the end. SymbolicLink stands for the last step here; if another
  // step is added after it, this line must name that one.
  return kStepTexts.size() == static_cast<std::size_t>(OutputStep::SymbolicLink) + 1;
}
// A wrong order or count stops the build, so the lookup needs no check at run time.
static_assert(EveryStepHasItsRow(), "one row per step, in the order of the steps");

}  // namespace

// Builds the message in up to three parts: the row's text, the system's reason, and what kind of
// file is taken instead. The table holds no row that is both Told and Refused, so the last two do
// not meet in one message.
std::string OutputFailureText(const OutputFailure& failure, FileUse use) {
  // The step must be one of the enumerators, since the index is not checked against the table's
  // size.
  const StepText& row = kStepTexts[static_cast<std::size_t>(failure.step)];
  std::string text(row.text);
  // The error number must be the errno value of the failed call, saved when it failed.
  if (row.reason == Reason::Told) text += std::string(": ") + std::strerror(failure.error_number);
  // A directory is Other in the table, so an output's message stops at "is a directory". For a
  // kept file it counts as a refused kind as well, and the text goes on with "; the history is
  // kept only in a regular file".
  const bool refused_kind =
      row.kind == Kind::Refused || (use == FileUse::Kept && failure.step == OutputStep::Directory);
  if (refused_kind) {
    text += use == FileUse::Output ? "; quibex-bench writes only files, FIFOs and character devices"
                                   : "; the history is kept only in a regular file";
  }
  return text;
}

}  // namespace quibex::batch
