// Protects the expansion of --expect-nodes' lists: names and Slurm's
// hostlists to their names in order, each once; every list that is not one
// refused with why, before anything is made of it; and the report names the
// recipe gives to nodes.
#include "batch/fleet/host_list.h"

#include <gtest/gtest.h>

namespace quibex::batch {
namespace {

// Runs ExpandHostList over tables of lists and checks the names it returns or, where it returns
// nothing, the exact text it leaves in error. The two tables meet at the size limit: one list of
// exactly the largest size is accepted, and one with a single name more is refused. A last test
// gives ReportNameOfNode names with characters it must replace. Each case has an error string of
// its own, so no message carries over to the next.
TEST(HostListTest, ListsExpandToTheirNamesInOrderEachOnce) {
  struct Case {
    std::string_view list;
    std::vector<std::string> names;
  };
  // Zeros in the bounds are kept, so gpu[01-03] has two digits throughout, while n[8-11] grows
  // from one digit to two. With two brackets the last varies fastest. A repeated name keeps its
  // first place.
  const Case cases[] = {
      {"n1", {"n1"}},
      {"n1,n2", {"n1", "n2"}},
      {"n[1-3]", {"n1", "n2", "n3"}},
      {"gpu[01-03]", {"gpu01", "gpu02", "gpu03"}},
      {"n[8-11]", {"n8", "n9", "n10", "n11"}},
      {"n[1-2],gpu[09-10]", {"n1", "n2", "gpu09", "gpu10"}},
      {"n[1,3,5-6]", {"n1", "n3", "n5", "n6"}},
      {"rack[1-2]-n[1-2]", {"rack1-n1", "rack1-n2", "rack2-n1", "rack2-n2"}},
      {"n[1-2]-ib", {"n1-ib", "n2-ib"}},
      {"n1,n[1-2],n1", {"n1", "n2"}},
      {"[1-2]", {"1", "2"}},
      {"node.example_a", {"node.example_a"}},
  };
  for (const Case& c : cases) {
    std::string error;
    const std::optional<std::vector<std::string>> names = ExpandHostList(c.list, error);
    ASSERT_TRUE(names) << c.list << ": " << error;
    EXPECT_EQ(*names, c.names) << c.list;
  }
  std::string error;
  const std::optional<std::vector<std::string>> many = ExpandHostList("n[1-65536]", error);
  ASSERT_TRUE(many) << error;
  EXPECT_EQ(many->size(), kMaxExpectedNodes);
  EXPECT_EQ(many->back(), "n65536");
}

TEST(HostListTest, WhatIsNoListIsRefusedWithWhy) {
  struct Case {
    std::string_view list;
    std::string error;
  };
  // The limit is on the whole list: 40,000 + 40,000 names are too many though either part fits,
  // and two brackets multiply, 1,000 x 1,000.
  const Case cases[] = {
      {"", "an empty name in ''"},
      {"n1,,n2", "an empty name in 'n1,,n2'"},
      {"n1,", "an empty name in 'n1,'"},
      {"n[1-3", "unbalanced brackets in 'n[1-3'"},
      {"n1-3]", "unbalanced brackets in 'n1-3]'"},
      {"n[[1-3]]", "unbalanced brackets in 'n[[1-3]]'"},
      {"n[]", "'[]' holds no number"},
      {"n[a-c]", "'a-c' in brackets is not a number or a range of numbers"},
      {"n[1-]", "'1-' in brackets is not a number or a range of numbers"},
      {"n[1,,2]", "'' in brackets is not a number or a range of numbers"},
      {"n[5-3]", "the range '5-3' runs backwards"},
      {"n[1-65537]", "more than 65,536 names"},
      {"n[1-40000],m[1-40000]", "more than 65,536 names"},
      {"a[1-1000]b[1-1000]", "more than 65,536 names"},
      {"n[0-999999999999999999]", "more than 65,536 names"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ExpandHostList(c.list, error)) << c.list;
    EXPECT_EQ(error, c.error) << c.list;
  }
}

TEST(HostListTest, ANodesReportIsNamedAsTheRecipeNamesIt) {
  EXPECT_EQ(ReportNameOfNode("n01.cluster-a_b"), "n01.cluster-a_b");
  EXPECT_EQ(ReportNameOfNode("n 1/x"), "n_1_x");
  // Only the place matters here: the dot inside n01.cluster-a_b stays.
  EXPECT_EQ(ReportNameOfNode(".hidden"), "_hidden");
  // Replacement goes byte by byte, so one two-byte UTF-8 character becomes two underscores.
  EXPECT_EQ(ReportNameOfNode("n\xc3\xa9"), "n__");
}

}  // namespace
}  // namespace quibex::batch
