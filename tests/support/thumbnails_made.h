#pragma once

#include "browser/zun_main_view.h"
#include "support/ui_test_util.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace qrtest {

// Every thumbnail of the view's folder made, and taken and drawn by the view.
// The view is told to take them here: the loader's thread posts its own
// refresh only after its last count, which on a busy machine may come much
// later. (BrowserViewTest.TheLoadersOwnRefreshReachesTheView waits for that
// refresh itself.)
inline ::testing::AssertionResult AllThumbnailsMade(CZunMainView& view)
{
    if (!uitest::WaitFor([&] { return view.Loader().PendingCount() == 0; }))
        return ::testing::AssertionFailure()
               << view.Loader().PendingCount() << " thumbnails still to make when the test was taken as stuck";
    view.SendMessage(WM_COMMAND, ID_REFRESHTHUMBNAIL, 0);
    QApplication::processEvents();
    return ::testing::AssertionSuccess();
}

} // namespace qrtest
