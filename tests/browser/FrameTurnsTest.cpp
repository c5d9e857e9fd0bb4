#include "browser/FrameTurns.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>

namespace {

void RunPosted() {
    QCoreApplication::processEvents();
}

// One turn at a time, handed on in the order asked; a tab that no longer wants a frame, or
// that is gone, never keeps the others waiting.
TEST(FrameTurns, OneAtATimeInTheOrderAskedAndNeverHeldForATabThatLeft) {
    auto turns = std::make_shared<CFrameTurns>();
    QObject a, b, d;
    auto c = std::make_unique<QObject>();
    QStringList woken;
    auto wake = [&](const char* name) { return [&woken, name] { woken << name; }; };

    std::shared_ptr<CFrameTurn> first = turns->Take(&a, wake("a"));
    ASSERT_TRUE(first);
    EXPECT_FALSE(turns->Take(&b, wake("b")));
    EXPECT_FALSE(turns->Take(c.get(), wake("c")));
    EXPECT_FALSE(turns->Take(&a, wake("a"))); // not twice at once, even for its holder

    first->Release();
    first->Release(); // once only
    RunPosted();
    EXPECT_EQ(woken, (QStringList{"b"}));
    EXPECT_FALSE(turns->Take(&d, wake("d"))); // kept for b
    turns->Decline(&b);                       // b no longer wants one: c's turn
    RunPosted();
    EXPECT_EQ(woken, (QStringList{"b", "c"}));
    c.reset(); // c goes before it took its turn
    std::shared_ptr<CFrameTurn> next = turns->Take(&a, wake("a"));
    EXPECT_TRUE(next);
    next.reset(); // the last copy gives it back
    RunPosted();
    EXPECT_EQ(woken, (QStringList{"b", "c", "d"}));
    EXPECT_TRUE(turns->Take(&d, wake("d")));
}

} // namespace
