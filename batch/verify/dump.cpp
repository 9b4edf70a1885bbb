// The plain-text dump of the kernels' data and results.
#include "batch/verify/dump.h"

#include <ostream>
#include <string>

#include "batch/verify/kernel_records.h"
#include "core/catalogue.h"
#include "kernels/kernel_passes.h"
#include "kernels/kernel_table.h"

namespace quibex::batch {

namespace {

class DumpWriter {
 public:
  explicit DumpWriter(std::ostream& out) : out_(out) {}

  void Line(const std::string& line) { out_ << line << "\n"; }

  void BeginKernel(TestKind kind) {
    Line("kernel " + std::string(Catalogue(kind).name));
    Line("seed-before-fill " + std::to_string(RandomSeed));
  }

  void SeedAfterFill() { Line("seed-after-fill " + std::to_string(RandomSeed)); }

  template <typename Operand>
  void Operands(const std::array<Operand, 64>& operands) {
    for (std::size_t i = 0; i < operands.size(); ++i) {
      Line("operand " + std::to_string(i + 1) + " " + ValueText(operands[i]));
    }
  }

  template <typename Result>
  void Results(const std::array<Result, 32>& results) {
    for (std::size_t j = 0; j < results.size(); ++j) {
      Line("result " + std::to_string(j + 1) + " " + ValueText(results[j]));
    }
  }

  void EndKernel(TestKind kind) { Line("end " + std::string(Catalogue(kind).name)); }

 private:
  std::ostream& out_;
};

template <typename Data>
void DumpData(DumpWriter& out, const Data& data) {
  out.Operands(data.Operands);
}

void DumpData(DumpWriter& out, const StringData& data) {
  for (std::size_t i = 0; i < data.Texts.size(); ++i) {
    out.Line("text " + std::to_string(i + 1) + " " + StringText(data.Texts[i]));
  }
  for (std::size_t i = 0; i < data.Params.size(); ++i) {
    out.Line("param " + std::to_string(i + 1) + " " + std::to_string(data.Params[i]));
  }
}

// A numeric kernel's work: the results of one pass.
template <typename Row>
void DumpWork(DumpWriter& out, const Row&, typename Row::Data& data) {
  out.Results(PassResults(data));
}

void DumpTexts25To48(DumpWriter& out, const StringData& data, std::int32_t passes) {
  for (std::size_t text = 24; text < 48; ++text) {
    out.Line("after-passes " + std::to_string(passes) + " text " + std::to_string(text + 1) + " " +
             StringText(data.Texts[text]));
  }
}

// The string kernel's work: the texts it changes, after the first pass and
// after all of them.
void DumpWork(DumpWriter& out, const KernelRow<StringData>& row, StringData& data) {
  const std::int32_t passes = IterationCounts[Index(row.kind)];
  row.loop(data, 1);
  DumpTexts25To48(out, data, 1);
  row.loop(data, passes - 1);
  DumpTexts25To48(out, data, passes);
}

template <typename Row>
void DumpKernel(DumpWriter& out, const Row& row) {
  SeedForFill(row);
  out.BeginKernel(row.kind);
  typename Row::Data data;
  row.fill(data);
  DumpData(out, data);
  out.SeedAfterFill();
  DumpWork(out, row, data);
  out.EndKernel(row.kind);
}

}  // namespace

void WriteKernelDump(std::ostream& out) {
  DumpWriter writer(out);
  writer.Line("quibex-bench dump " + std::to_string(kDumpFormat));
  ForEachKernel([&writer](const auto& row) { DumpKernel(writer, row); });
}

}  // namespace quibex::batch
