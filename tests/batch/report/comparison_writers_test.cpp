// The comparison as JSON: every figure's levels, uncertainties, ratio, p,
// verdict and reason as the comparison judged them, the gate where asked,
// and every document valid against doc/schema/quibex-comparison.schema.json.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>

#include "batch/report/comparison_writers.h"
#include "tests/batch/golden_support.h"

namespace quibex::batch {
namespace {

// Takes the JSON as const, where nlohmann's operator[] must not be given an absent key, so every
// member read here has to be in the document. The row needs its ratio, A's rate and B's
// uncertainty set. A failed ASSERT leaves only this helper, and the calling test runs on.
void ExpectFigure(const nlohmann::json& json, const FigureComparison& row, const std::string& name) {
  EXPECT_EQ(json["name"], name);
  EXPECT_EQ(json["verdict"], std::string(VerdictWord(row.verdict))) << name;
  EXPECT_DOUBLE_EQ(json["p"].get<double>(), row.u_test.p_value) << name;
  ASSERT_TRUE(row.ratio) << name;
  EXPECT_DOUBLE_EQ(json["ratio"].get<double>(), *row.ratio) << name;
  // The ratio is B's rate over A's, so time goes the other way: a ratio of 1.25 means B needs 0.8
  // of A's time.
  EXPECT_DOUBLE_EQ(json["time_ratio"].get<double>(), 1.0 / *row.ratio) << name;
  // One member is read from each side, the level from A and the uncertainty from B, so both
  // objects are covered without checking all four values.
  EXPECT_DOUBLE_EQ(json["a"]["level"].get<double>(), *row.rate_a) << name;
  EXPECT_DOUBLE_EQ(json["b"]["uncertainty"].get<double>(), *row.uncertainty_b) << name;
  // The wording of the reason is left free; it only has to be there.
  EXPECT_FALSE(json["reason"].get<std::string>().empty()) << name;
}

void ExpectPart(const nlohmann::json& part, const ReportComparison& comparison) {
  // The loop indexes both lists by the same i, so the sizes must agree first. Order counts too:
  // the JSON has to list the tests as the comparison does.
  ASSERT_EQ(part["tests"].size(), comparison.tests.size());
  for (std::size_t i = 0; i < comparison.tests.size(); ++i) {
    ExpectFigure(part["tests"][i], comparison.tests[i],
                 std::string(Catalogue(comparison.tests[i].kind).name));
  }
  ASSERT_TRUE(comparison.score);
  ExpectFigure(part["score"], *comparison.score, comparison.score_label + " score");
  EXPECT_EQ(part["basis"], comparison.basis == CompareBasis::PerCycle ? "per_cycle" : "absolute");
}

TEST(ComparisonJsonTest, HoldsEveryFigureAsJudgedAndMatchesItsSchema) {
  struct Case {
    const char* a;
    const char* b;
    CompareBasis basis;
    // With the gate at this allowance, and whether it fails; none: no gate.
    std::optional<double> allowed_pct;
    bool gate_fails;
  };
  // With cpu_b as A, Int16Ops loses speed: 0.0298 / 0.0328 is about 0.909, a drop of some 9
  // percent against the 5 allowed, so the gate fails. The last row compares a report with itself,
  // which has to pass even with an allowance of 0.
  const Case cases[] = {
      {"cpu_b.json", "cpu_a.json", CompareBasis::Absolute, 5, true},
      {"schema2_cpu_a.json", "schema2_cpu_b.json", CompareBasis::Absolute, 5, false},
      {"schema3_cpu_clocked.json", "schema3_cpu_clocked.json", CompareBasis::PerCycle, {}, false},
      // Two multi-thread runs: their totals as a part of their own.
      {"schema2_cpu_threads2.json", "schema2_cpu_threads2.json", CompareBasis::Absolute, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " against " + c.b);
    const BenchReport a = ReadFixture(c.a);
    const BenchReport b = ReadFixture(c.b);
    const ComparedRunsResult compared = CompareRuns(a, b, c.basis);
    ASSERT_TRUE(compared.runs) << compared.error;
    std::optional<GateOutcome> gate;
    // This asks whether an allowance is given, not whether it is nonzero: 0 still makes a gate,
    // and only the empty optional leaves it out.
    if (c.allowed_pct) gate = JudgeComparedRuns(*compared.runs, *c.allowed_pct);
    // The document points at the reports, the comparison and the gate, so all of them must outlive
    // the writing. Only B gets a history id, which covers both the omitted and the written member.
    const ComparisonDocument document{&*compared.runs, {&a, c.a, std::nullopt},
                                      {&b, c.b, 7}, gate ? &*gate : nullptr,
                                      TableWidth::Fit80};
    std::ostringstream out;
    WriteComparisonJson(out, document);
    ExpectMatchesSchema(out.str(), "quibex-comparison.schema.json");
    const nlohmann::json json = nlohmann::json::parse(out.str());
    EXPECT_EQ(json["document"], "comparison");
    EXPECT_EQ(json["a"]["name"], c.a);
    EXPECT_FALSE(json["a"].contains("history_id"));
    EXPECT_EQ(json["b"]["history_id"], 7);
    const bool multi_core = compared.runs->multi_core.has_value();
    ASSERT_EQ(json["parts"].size(), multi_core ? 2u : 1u);
    ExpectPart(json["parts"][0], compared.runs->single);
    if (multi_core) {
      EXPECT_EQ(json["parts"][1]["part"], "multi-core");
      ExpectPart(json["parts"][1], *compared.runs->multi_core);
    }
    // The gate must be present exactly when an allowance was given. It is an ASSERT because the
    // lines below read its members.
    ASSERT_EQ(json.contains("gate"), c.allowed_pct.has_value());
    if (gate) {
      // The outcome is held against the table's expectation and then against the judged gate, so a
      // wrong judgement and a wrong writing show up apart.
      EXPECT_EQ(json["gate"]["failed"], c.gate_fails);
      EXPECT_EQ(json["gate"]["failed"], gate->failed);
      EXPECT_EQ(json["gate"]["figures"].size(), gate->figures.size());
    }
  }
}

// The schema holds the document to its shape: a verdict it does not know,
// a missing reason and a member it does not describe are each refused.
TEST(ComparisonJsonTest, TheSchemaRefusesADocumentOutOfShape) {
  const BenchReport a = ReadFixture("cpu_a.json");
  const BenchReport b = ReadFixture("cpu_b.json");
  const ComparedRunsResult compared = CompareRuns(a, b, CompareBasis::Absolute);
  ASSERT_TRUE(compared.runs);
  const ComparisonDocument document{&*compared.runs, {&a, "a", std::nullopt},
                                    {&b, "b", std::nullopt}, nullptr, TableWidth::Fit80};
  const nlohmann::json good = nlohmann::json::parse(
      [&] {
        std::ostringstream out;
        WriteComparisonJson(out, document);
        return out.str();
      }());
  std::string error;
  // The unchanged document has to pass first; otherwise the refusals below could come from
  // something other than the one change made to each copy.
  ASSERT_TRUE(MatchesSchema(good.dump(), "quibex-comparison.schema.json", error)) << error;
  nlohmann::json verdict = good;
  verdict["parts"][0]["tests"][0]["verdict"] = "probably";
  nlohmann::json reason = good;
  reason["parts"][0]["score"].erase("reason");
  nlohmann::json extra = good;
  extra["parts"][0]["tests"][1]["percent_slower"] = 3;
  for (const nlohmann::json& bad : {verdict, reason, extra}) {
    EXPECT_FALSE(MatchesSchema(bad.dump(), "quibex-comparison.schema.json", error)) << bad.dump();
  }
}

}  // namespace
}  // namespace quibex::batch
