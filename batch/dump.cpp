// The plain-text dump of the kernels' data and results.
#include "batch/dump.h"

#include "batch/kernel_records.h"
#include "core/catalogue.h"
#include "kernels/generator.h"
#include "kernels/kernel_bodies.h"
#include "kernels/kernel_passes.h"

namespace quibex::batch {

namespace {

std::string TextOf(std::int16_t value) { return std::to_string(value); }
std::string TextOf(std::int32_t value) { return std::to_string(value); }
std::string TextOf(std::int64_t value) { return std::to_string(value); }
std::string TextOf(const Real48& value) { return Real48Text(value); }
std::string TextOf(const Ext80& value) { return Ext80Text(value); }

class DumpWriter {
 public:
  void Line(const std::string& line) { text_ += line + "\n"; }

  void BeginKernel(TestKind kind) {
    Line("kernel " + std::string(Catalogue(kind).name));
    Line("seed-before-fill " + std::to_string(RandomSeed));
  }

  void SeedAfterFill() { Line("seed-after-fill " + std::to_string(RandomSeed)); }

  template <typename Operand>
  void Operands(const std::array<Operand, 64>& operands) {
    for (std::size_t i = 0; i < operands.size(); ++i) {
      Line("operand " + std::to_string(i + 1) + " " + TextOf(operands[i]));
    }
  }

  template <typename Result>
  void Results(const std::array<Result, 32>& results) {
    for (std::size_t j = 0; j < results.size(); ++j) {
      Line("result " + std::to_string(j + 1) + " " + TextOf(results[j]));
    }
  }

  void EndKernel(TestKind kind) { Line("end " + std::string(Catalogue(kind).name)); }

  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
};

template <typename Data, typename Results>
void DumpNumericKernel(DumpWriter& out, TestKind kind, bool reseed, void (*fill)(Data&),
                       Results (*pass_results)(const Data&)) {
  if (reseed) RandomSeed = 42;
  out.BeginKernel(kind);
  Data data;
  fill(data);
  out.Operands(data.Operands);
  out.SeedAfterFill();
  out.Results(pass_results(data));
  out.EndKernel(kind);
}

void DumpTexts25To48(DumpWriter& out, const StringData& data, std::int32_t passes) {
  for (std::size_t text = 24; text < 48; ++text) {
    out.Line("after-passes " + std::to_string(passes) + " text " + std::to_string(text + 1) + " " +
             StringText(data.Texts[text]));
  }
}

void DumpStringKernel(DumpWriter& out) {
  out.BeginKernel(TestKind::StringOps);
  StringData data;
  FillStringData(data);
  for (std::size_t i = 0; i < data.Texts.size(); ++i) {
    out.Line("text " + std::to_string(i + 1) + " " + StringText(data.Texts[i]));
  }
  for (std::size_t i = 0; i < data.Params.size(); ++i) {
    out.Line("param " + std::to_string(i + 1) + " " + std::to_string(data.Params[i]));
  }
  out.SeedAfterFill();
  const std::int32_t passes = IterationCounts[Index(TestKind::StringOps)];
  RunStringLoop(data, 1);
  DumpTexts25To48(out, data, 1);
  RunStringLoop(data, passes - 1);
  DumpTexts25To48(out, data, passes);
  out.EndKernel(TestKind::StringOps);
}

}  // namespace

std::string FormatKernelDump() {
  DumpWriter out;
  out.Line("quibex-bench dump " + std::to_string(kDumpFormat));
  DumpNumericKernel(out, TestKind::Int16Ops, true, FillInt16Data, PassResults);
  DumpNumericKernel(out, TestKind::Int32Ops, false, FillInt32Data, PassResults);
  DumpStringKernel(out);
  DumpNumericKernel(out, TestKind::Real48Ops, true, FillReal48Data, PassResults);
  DumpNumericKernel(out, TestKind::Comp64Ops, false, FillComp64Data, PassResults);
  DumpNumericKernel(out, TestKind::Ext80Ops, false, FillExt80Data, PassResults);
  return out.Take();
}

}  // namespace quibex::batch
