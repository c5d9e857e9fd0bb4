// A run's queue keeps the list's order of the tasks still to convert as rows come and go.
#include "tasks/RunQueue.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

// A list drawn as letters: 'w' a task still to convert, 'd' a completed one, 'f' a failed one.
std::vector<CTaskPtr> ListOf(const std::string& rows) {
    std::vector<CTaskPtr> list;
    for (const char row : rows) {
        auto task = std::make_shared<CCorvalaTask>();
        if (row != 'w') {
            task->SetResult(row == 'd' ? kResultCompleted : kResultFailed);
            task->SetState(kStateFinished);
        }
        list.push_back(task);
    }
    return list;
}

// The rows of the list's tasks still to convert, in its order: what the queue must hold.
std::vector<int> ToConvert(const std::vector<CTaskPtr>& list) {
    std::vector<int> rows;
    for (size_t row = 0; row < list.size(); ++row) {
        if (!list[row]->IsCompleted() && !list[row]->IsFailed())
            rows.push_back(static_cast<int>(row));
    }
    return rows;
}

// The rows of the queue's tasks, in its order.
std::vector<int> RowsOf(const CRunQueue& queue, const std::vector<CTaskPtr>& list) {
    std::vector<int> rows;
    for (const CTaskPtr& task : queue.Next(1 << 20, [](const CCorvalaTask*) { return false; }))
        rows.push_back(static_cast<int>(std::find(list.begin(), list.end(), task) - list.begin()));
    return rows;
}

struct InsertCase {
    const char* name;
    std::string list;     // before the insertion
    int at;               // the first inserted row
    std::string inserted; // the rows inserted there
};

class RunQueueInsertTest : public ::testing::TestWithParam<InsertCase> {};

TEST_P(RunQueueInsertTest, RowsTakeTheirPlaceInTheListsOrder) {
    const InsertCase& c = GetParam();
    std::vector<CTaskPtr> list = ListOf(c.list);
    CRunQueue queue;
    queue.Assign(list);
    ASSERT_EQ(RowsOf(queue, list), ToConvert(list));
    const std::vector<CTaskPtr> inserted = ListOf(c.inserted);
    list.insert(list.begin() + c.at, inserted.begin(), inserted.end());
    queue.Insert(c.at, c.at + static_cast<int>(inserted.size()) - 1, static_cast<int>(list.size()),
                 [&](int row) { return list.at(row); });
    EXPECT_EQ(RowsOf(queue, list), ToConvert(list));
    EXPECT_EQ(queue.Size(), static_cast<int>(ToConvert(list).size()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunQueueInsertTest,
    ::testing::Values(InsertCase{"IntoAnEmptyList", "", 0, "ww"},
                      InsertCase{"AtTheStart", "www", 0, "ww"},
                      InsertCase{"InTheMiddle", "www", 1, "ww"},
                      InsertCase{"AtTheEnd", "www", 3, "ww"},
                      // A crawl's found links go in right after their page, which is done.
                      InsertCase{"AfterADonePageBeforeWaitingOnes", "ddwdw", 2, "www"},
                      InsertCase{"AfterTheLastWaitingOneFarBack", "wdddddd", 3, "ww"},
                      InsertCase{"BeforeTheFirstWaitingOneFarAhead", "ddddddw", 4, "ww"},
                      InsertCase{"NothingWaitsAround", "dfddf", 3, "ww"},
                      InsertCase{"BetweenDoneRowsAmongWaitingOnes", "wddfddw", 3, "w"},
                      // Rows that need no converting (pasted done ones) stay out.
                      InsertCase{"OnlyRowsToConvertJoin", "wdw", 2, "dwf"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunQueue, TasksLeaveAndTheNextSkipsThoseBeingConverted) {
    const std::vector<CTaskPtr> list = ListOf("wdwww");
    CRunQueue queue;
    queue.Assign(list);
    queue.Remove(list[3].get());
    queue.Remove(list[1].get()); // not in it: nothing happens
    EXPECT_EQ(RowsOf(queue, list), (std::vector<int>{0, 2, 4}));
    const auto converting = [&](const CCorvalaTask* task) { return task == list[0].get(); };
    const std::vector<CTaskPtr> next = queue.Next(1, converting);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next.front(), list[2]);
    for (const CTaskPtr& task : list)
        queue.Remove(task.get());
    EXPECT_TRUE(queue.IsEmpty());
}

} // namespace
