// The kill tests' own helper: a child part that hangs before the point where
// it is to be killed fails its test, naming the part and what it waited for,
// rather than passing as killed with nothing checked.
#include "support/kill_part_way.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

QR_CHILD_PART(HangsBeforeItsWork)
{
    for (;;)
        ::pause();
}

QR_CHILD_PART(EndsBeforeItsKillPoint) { return 0; }

TEST(KillPartWay, AChildThatNeverReachesItsKillPointFailsItsTest)
{
    std::mt19937 random(1);
    bool killed = true;
    {
        // The child never gets there, however long the test waits: a short limit decides nothing but when.
        const qrtest::StuckSooner soon(std::chrono::milliseconds(300));
        EXPECT_NONFATAL_FAILURE(
            killed = qrtest::KillPartWay("HangsBeforeItsWork", {}, "its first copy", [] { return false; }, random),
            "the child part HangsBeforeItsWork hung: still short of its first copy when the test was stuck");
    }
    EXPECT_FALSE(killed);

    // A child that ends well before its point is no failure, and no kill either.
    EXPECT_FALSE(qrtest::KillPartWay("EndsBeforeItsKillPoint", {}, "its first copy", [] { return false; }, random));
}

} // namespace
