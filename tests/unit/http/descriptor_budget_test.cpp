// Tests of the descriptor budget: the limit the server asks for and the connections it allows.
#include "http/descriptor_budget.h"

#include <gtest/gtest.h>

namespace http {
namespace {

TEST(DescriptorBudgetTest, WantsTwoPerConnectionBesidesTheOpenAndTheReserve) {
  EXPECT_EQ(descriptorsWanted(10'000, 12), 12 + startUpAllowance + descriptorReserve + 20'000);
}

// What the server opens during its start-up leaves the bound whole under the limit it asked for.
TEST(DescriptorBudgetTest, TheLimitAskedForAllowsTheBoundAfterStartUp) {
  EXPECT_EQ(connectionCeiling(10'000, 12 + startUpAllowance, descriptorsWanted(10'000, 12)), 10'000);
  EXPECT_EQ(connectionCeiling(10'000, 13 + startUpAllowance, descriptorsWanted(10'000, 12)), 9'999);
}

struct CeilingCase {
  const char* name;
  std::uint64_t open;
  std::optional<std::uint64_t> limit;
  std::size_t ceiling;
};

class ConnectionCeilingTest : public testing::TestWithParam<CeilingCase> {};

TEST_P(ConnectionCeilingTest, KeepsADescriptorPerExchangeAndTheReserve) {
  EXPECT_EQ(connectionCeiling(10'000, GetParam().open, GetParam().limit), GetParam().ceiling);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionCeilingTest,
    testing::Values(CeilingCase{"NoLimit", 12, std::nullopt, 10'000},
                    CeilingCase{"EnoughForTheBound", 12, 12 + descriptorReserve + 20'000, 10'000},
                    CeilingCase{"FarAboveTheBound", 12, 1'048'576, 10'000},
                    CeilingCase{"OneShortOfTheBound", 12, 12 + descriptorReserve + 19'999, 9'999},
                    CeilingCase{"DefaultSoftLimit", 12, 1'024, (1'024 - 12 - descriptorReserve) / 2},
                    CeilingCase{"OnlyTheReserve", 12, 12 + descriptorReserve, 1},
                    CeilingCase{"BelowWhatIsOpen", 12, 5, 1}),
    [](const testing::TestParamInfo<CeilingCase>& info) { return info.param.name; });

}  // namespace
}  // namespace http
