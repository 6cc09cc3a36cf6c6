// The run-state machine as a table: every pair of states, plus unknown values.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "core/WendraData.h"
#include "core/WorkflowStates.h"

namespace wendra {
namespace {

// A route of allowed moves from Idle to each state.
const std::vector<std::vector<int>> kRouteTo = {
    {},                               // Idle
    {State::Running},                 // Running
    {State::Running, State::Paused},  // Paused
    {State::Finished},                // Finished
    {State::Failed},                  // Failed
};

// The targets SetState accepts from each state, indexed by the state's value in the same order as
// kRouteTo. Staying in the same state is allowed everywhere, and Finished allows nothing else.
const std::set<int> kAllowedFrom[] = {
    {State::Idle, State::Running, State::Finished, State::Failed},
    {State::Running, State::Paused, State::Finished, State::Failed},
    {State::Paused, State::Running, State::Failed},
    {State::Finished},
    {State::Failed, State::Idle, State::Running},
};

TEST(DataState, TransitionTable) {
    for (int from = State::Idle; from <= State::Failed; ++from) {
        // The values 5, -1 and 1000 appear in no allowed set, so every attempt to move to them
        // must be refused and leave the state unchanged.
        for (int to : {0, 1, 2, 3, 4, 5, -1, 1000}) {
            SCOPED_TRACE(testing::Message() << from << " -> " << to);
            // A fresh object for each pair, driven to `from` along its route, so one check cannot
            // affect the next.
            CWendraData data;
            for (int step : kRouteTo[static_cast<std::size_t>(from)])
                ASSERT_TRUE(data.SetState(step));
            ASSERT_EQ(data.GetState(), from);
            const bool allowed = kAllowedFrom[from].count(to) > 0;
            EXPECT_EQ(data.SetState(to), allowed);
            EXPECT_EQ(data.GetState(), allowed ? to : from);
        }
    }
}

// A new object starts Idle at step SelectFolder. SetStep to Unpack succeeds while the state is
// still Idle.
TEST(DataState, StartsIdleAtStepSelectFolder) {
    CWendraData data;
    EXPECT_EQ(data.GetState(), State::Idle);
    int step = -1;
    EXPECT_TRUE(data.GetStep(step));
    EXPECT_EQ(step, Step::SelectFolder);
    EXPECT_TRUE(data.SetStep(Step::Unpack));
    EXPECT_TRUE(data.GetStep(step));
    EXPECT_EQ(step, Step::Unpack);
}

}  // namespace
}  // namespace wendra
