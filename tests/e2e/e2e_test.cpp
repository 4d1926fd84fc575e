// The real tool against vantrel-sim: the table of cases, the fault matrix,
// the cases through ser2net and the family matrix, each case on its own
// simulated device.

#include <gtest/gtest.h>

#include "tests/e2e/cases.h"
#include "tests/e2e/family_matrix.h"
#include "tests/e2e/runner.h"
#include "tests/e2e/side.h"
#include "tests/support/case_name.h"

// gtest shows a case by its name.
void PrintTo(const Case& test_case, std::ostream* out)
{
    *out << test_case.name;
}

namespace {

std::vector<Case> for_this_side(const std::vector<Case>& cases)
{
    std::vector<Case> chosen;
    for (const Case& one : cases)
        if (side_runs_case(one.side))
            chosen.push_back(one);
    return chosen;
}

class Cases : public testing::TestWithParam<Case> {};
class FaultMatrix : public testing::TestWithParam<Case> {};
class Families : public testing::TestWithParam<Case> {};
class Network : public testing::TestWithParam<Case> {};
class Board : public testing::TestWithParam<Case> {};

TEST_P(Cases, Run)
{
    run_case(GetParam());
}

TEST_P(FaultMatrix, Run)
{
    run_case(GetParam());
}

TEST_P(Families, Run)
{
    run_case(GetParam());
}

TEST_P(Network, Run)
{
    run_case(GetParam());
}

TEST_P(Board, Run)
{
    run_case(GetParam());
}

INSTANTIATE_TEST_SUITE_P(E2E, Cases, testing::ValuesIn(for_this_side(table_cases())), CaseName());
INSTANTIATE_TEST_SUITE_P(E2E, FaultMatrix, testing::ValuesIn(for_this_side(fault_matrix_cases())),
                         CaseName());
INSTANTIATE_TEST_SUITE_P(E2E, Network, testing::ValuesIn(for_this_side(network_cases())), CaseName());
INSTANTIATE_TEST_SUITE_P(E2E, Board, testing::ValuesIn(for_this_side(board_cases())), CaseName());
INSTANTIATE_TEST_SUITE_P(E2E, Families, testing::ValuesIn(for_this_side(family_matrix_cases())), CaseName());
// Under Wine the family matrix has no cases: it runs natively only.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Families);

}   // namespace
