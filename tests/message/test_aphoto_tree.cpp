/*
 * Drives a CAPhotoTree comment list through mouse, wheel and keyboard-free calls, and checks the
 * order of its cards, which card is current, selected or hovered, and what it paints. A Host
 * window stands as the tree's parent and command target, logging each notification as "N" plus its
 * code and each command as "C" plus its id, in arrival order. The fixture builds the tree inside
 * the host, and Load fills it from pairs of reply depth and text; Order and Card read item texts
 * and aim points back. Items are numbered from 1, with 0 used for "none".
 */
#include "message/aphoto_tree.h"
#include "message/photo_content.h"
#include "support/ui_test_util.h"
#include "platform/gcc_warnings.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QWheelEvent>

#include <string>
#include <vector>

namespace {

// The tree's parent: keeps every notification and command in order.
class Host : public CWnd {
public:
    BOOL OnNotify(WPARAM, LPARAM lParam, LRESULT* pResult) override
    {
        // Notification codes go in as signed numbers, so codes above the unsigned range's middle
        // show as negatives such as "N-402".
        events.push_back("N" + std::to_string(reinterpret_cast<NMHDR*>(lParam)->code));
        *pResult = 0;
        return TRUE;
    }
    BOOL OnCommand(WPARAM wParam, LPARAM) override
    {
        const UINT id = LOWORD(DWORD(wParam));
        events.push_back("C" + std::to_string(id));
        // The tree's text is read at the moment the command arrives, so a test can tell whether
        // the parent was told before or after the record changed.
        if (id == ID_COMMENTCHANGED && tree)
            editedWhenChanged = tree->GetItemText(tree->GetFirstSelected());
        return TRUE;
    }
    std::vector<std::string> events;
    CAPhotoTree* tree = nullptr;
    std::string editedWhenChanged;
};

struct TreeFixture : ::testing::Test {
    void SetUp() override
    {
        // Host and tree share the same 420 by 320 rectangle, so the tree fills the host and grabs
        // of the host show the tree.
        ASSERT_TRUE(host.CreateEx(0, "Host", "", WS_POPUP | WS_VISIBLE, CRect(0, 0, 420, 320), nullptr, 0));
        ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(0, 0, 420, 320), &host, IDC_COMMENTTREE));
        tree.SetCommandTarget(&host);
        host.tree = &tree;
    }
    void TearDown() override
    {
        tree.DestroyWindow();
        host.DestroyWindow();
    }
    void Load(const std::vector<std::pair<int, std::string>>& comments)
    {
        CAPhotoContent content(95);
        for (const auto& [depth, text] : comments) {
            auto record = std::make_unique<CAnoRecord>();
            record->SetText(text.c_str());
            record->m_strUserName = "Ilse";
            // Each record gets the same user and date, so card heights differ only through their
            // text.
            record->m_date = SYSTEMTIME{2024, 5, 0, 17, 9, 30, 0, 0};
            content.m_comments.emplace_back(depth, std::move(record));
        }
        tree.LoadRecords(content);
        // Processing events lets the tree lay out its cards, so item rectangles are valid for the
        // mouse calls that follow.
        QApplication::processEvents();
    }
    // GCC 12 sees overlapping copies in "text" + std::string, inlined: a false -Wrestrict.
    QR_GCC_IGNORE_BEGIN("-Wrestrict")
    std::string Order() const
    {
        std::string s;
        // Item texts in display order, joined by single spaces, as "A a1 B".
        for (int i = 1; i <= tree.GetCount(); ++i)
            s += (i > 1 ? " " : "") + tree.GetItemText(i);
        return s;
    }
    QR_GCC_IGNORE_END
    CPoint Card(int item) const
    {
        const CRect r = tree.GetItemRect(item);
        // 40 pixels in from the card's left edge and halfway down, a point inside the card's text.
        return CPoint(r.left + 40, (r.top + r.bottom) / 2);
    }
    Host host;
    CAPhotoTree tree;
    uitest::CursorParking parking;
};

TEST_F(TreeFixture, ARealDragMovesAThreadWithItsRepliesInOrder)
{
    // Items 1 to 4 are thread A with its replies, then B is item 5 and C item 6.
    Load({{0, "A"}, {1, "a1"}, {2, "a2"}, {1, "a3"}, {0, "B"}, {0, "C"}});
    uitest::WindowMouse(tree.m_hWnd, QEvent::MouseButtonPress, QPoint(Card(1).x, Card(1).y));
    ASSERT_EQ(tree.GetCurrent(), 1);
    uitest::WindowMouse(tree.m_hWnd, QEvent::MouseMove, QPoint(Card(5).x, Card(5).y));
    uitest::WindowMouse(tree.m_hWnd, QEvent::MouseMove, QPoint(Card(6).x, Card(6).y));
    // Passing over card 5 on the way, the drop target follows the mouse and ends on card 6.
    EXPECT_EQ(tree.Model().GetDropTarget(), 6);
    // The bar under the target row shows where the thread will go.
    const QImage during = uitest::Grab(tree.m_hWnd);
    const CRect band = tree.Model().GetBand(6);
    // Two pixels above the target band's bottom: black at x = 200, white at x = 20, so the bar is
    // drawn there and starts to the right of x = 20.
    EXPECT_EQ(uitest::Pixel(during, 200, band.bottom - 2), RGB(0, 0, 0));
    EXPECT_EQ(uitest::Pixel(during, 20, band.bottom - 2), RGB(255, 255, 255)) << "the bar starts at x = 30";
    uitest::WindowMouse(tree.m_hWnd, QEvent::MouseButtonRelease, QPoint(Card(6).x, Card(6).y));
    // The whole thread, A with its three replies, is moved after C, keeping its replies' order.
    EXPECT_EQ(Order(), "B C A a1 a2 a3");
    EXPECT_EQ(tree.GetCurrent(), 3) << "the moved comment stays current";
    // A's replies keep their depths 1 and 2 after the move.
    EXPECT_EQ(tree.GetDepth(4), 1);
    EXPECT_EQ(tree.GetDepth(5), 2);
    // The mouse came back with the release: a click on another card reaches it.
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    uitest::ClickThroughWindow(tree.m_hWnd, QPoint(Card(1).x, Card(1).y));
    EXPECT_EQ(tree.GetCurrent(), 1);
}

TEST_F(TreeFixture, ADragWhoseMouseIsTakenAwayMovesNothing)
{
    Load({{0, "A"}, {0, "B"}, {0, "C"}});
    uitest::WindowMouse(tree.m_hWnd, QEvent::MouseButtonPress, QPoint(Card(1).x, Card(1).y));
    uitest::WindowMouse(tree.m_hWnd, QEvent::MouseMove, QPoint(Card(3).x, Card(3).y));
    ASSERT_TRUE(tree.Model().IsDragging());
    EXPECT_EQ(QWidget::mouseGrabber(), tree.m_hWnd);
    // Hiding the window takes the mouse away, which ends the drag and releases the grab; the
    // release that follows finds no drag and moves nothing.
    tree.ShowWindow(SW_HIDE);
    EXPECT_FALSE(tree.Model().IsDragging());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    uitest::WindowMouse(tree.m_hWnd, QEvent::MouseButtonRelease, QPoint(Card(3).x, Card(3).y));
    tree.ShowWindow(SW_SHOW);
    EXPECT_EQ(Order(), "A B C");
    uitest::ClickThroughWindow(tree.m_hWnd, QPoint(Card(2).x, Card(2).y));
    EXPECT_EQ(tree.GetCurrent(), 2);
}

TEST_F(TreeFixture, RefusedDropsChangeNothing)
{
    Load({{0, "A"}, {1, "a1"}, {0, "B"}});
    // Released below every card: no target.
    uitest::Mouse(tree.m_hWnd, QEvent::MouseButtonPress, QPoint(Card(1).x, Card(1).y));
    // y = 300 lies below all three cards in the 320-pixel window.
    uitest::Mouse(tree.m_hWnd, QEvent::MouseMove, QPoint(100, 300));
    uitest::Mouse(tree.m_hWnd, QEvent::MouseButtonRelease, QPoint(100, 300));
    EXPECT_EQ(Order(), "A a1 B");
    // A reply does not drag.
    uitest::Mouse(tree.m_hWnd, QEvent::MouseButtonPress, QPoint(Card(2).x, Card(2).y));
    EXPECT_EQ(tree.GetCurrent(), 2);
    uitest::Mouse(tree.m_hWnd, QEvent::MouseMove, QPoint(Card(3).x, Card(3).y));
    uitest::Mouse(tree.m_hWnd, QEvent::MouseButtonRelease, QPoint(Card(3).x, Card(3).y));
    EXPECT_EQ(Order(), "A a1 B");
    // Onto its own reply.
    uitest::Mouse(tree.m_hWnd, QEvent::MouseButtonPress, QPoint(Card(3).x, Card(3).y));
    // Press and release land two pixels apart on the same card, which moves nothing.
    uitest::Mouse(tree.m_hWnd, QEvent::MouseButtonRelease, QPoint(Card(3).x, Card(3).y + 2));
    EXPECT_EQ(Order(), "A a1 B");
}

TEST_F(TreeFixture, ClicksNotifyInOrder)
{
    Load({{0, "A"}, {0, "B"}});
    // Item 1 starts current and selected, so the click on card 2 has to clear both before making
    // card 2 current.
    tree.SetCurrent(1, FALSE, FALSE);
    tree.SetSelectState(1, CAPhotoTreeModel::stateOn, FALSE);
    host.events.clear();
    uitest::Click(tree.m_hWnd, QPoint(Card(2).x, Card(2).y));
    // Leaving the first: selection cleared, current cleared; then the second current.
    EXPECT_EQ(host.events, (std::vector<std::string>{"N1025", "N1025", "N-402", "N1025", "N-402", "N513"}));
    EXPECT_EQ(tree.GetCurrent(), 2);
    host.events.clear();
    uitest::Click(tree.m_hWnd, QPoint(Card(2).x, Card(2).y));
    EXPECT_EQ(tree.GetCurrent(), 0) << "clicking the current card clears it";
}

TEST_F(TreeFixture, InPlaceEditReportsChangesAndAlwaysItsEnd)
{
    Load({{0, "first"}, {0, "second"}});
    const CPoint at = Card(2);
    // A right-button press on a card starts the in-place edit on it and makes it current, with the
    // card's text in the editor.
    uitest::Mouse(tree.m_hWnd, QEvent::MouseButtonPress, QPoint(at.x, at.y), Qt::RightButton);
    ASSERT_TRUE(tree.IsEditing());
    EXPECT_EQ(tree.GetCurrent(), 2);
    EXPECT_EQ(tree.GetLabelEdit()->GetWindowText(), "second");
    host.events.clear();
    tree.EndCommentEdit();
    // Ending an edit whose text did not change sends one command only.
    EXPECT_EQ(host.events, (std::vector<std::string>{"C311"})) << "unchanged: no ID_COMMENTCHANGED";

    tree.SetSelectState(1, CAPhotoTreeModel::stateOn, FALSE);
    ASSERT_TRUE(tree.StartCommentEdit());
    tree.GetLabelEdit()->SetWindowText(std::string(600, 'x'));
    // The length cap applies once events are processed: 600 characters come back as kMaxEditChars.
    QApplication::processEvents();
    EXPECT_EQ(tree.GetLabelEdit()->GetWindowText().size(), CAPhotoTree::kMaxEditChars);
    tree.GetLabelEdit()->SetWindowText("line one\nline two");
    host.events.clear();
    tree.EndCommentEdit();
    EXPECT_EQ(host.events, (std::vector<std::string>{"C208", "C311"}));
    EXPECT_EQ(host.editedWhenChanged, "first") << "the parent hears before the record changes";
    // A bare line feed typed in the editor is stored as carriage return plus line feed.
    EXPECT_EQ(tree.GetItemText(1), "line one\r\nline two");

    tree.SetReadOnly(TRUE);
    EXPECT_FALSE(tree.StartCommentEdit());
}

TEST_F(TreeFixture, WheelNotchScrollsAPageAndBarsFollowTheContent)
{
    std::vector<std::pair<int, std::string>> many;
    // Thirty cards overflow the 320-pixel tree, so the scroll bar must be shown.
    for (int i = 0; i < 30; ++i)
        many.push_back({0, "comment " + std::to_string(i)});
    Load(many);
    EXPECT_TRUE(tree.Model().IsScrollBarShown());
    const int page = tree.Model().GetClientRect().Height();
    // One notch downward (-120 vertical angle delta) must scroll by exactly the client area's
    // height.
    QWheelEvent wheel(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(tree.m_hWnd, &wheel);
    EXPECT_EQ(tree.Model().GetScrollPos(), page);

    // Reloading with a single card hides the bar and returns the scroll position to 0.
    Load({{0, "alone"}});
    EXPECT_FALSE(tree.Model().IsScrollBarShown());
    EXPECT_EQ(tree.Model().GetScrollPos(), 0);
}

TEST_F(TreeFixture, FindNextShowsTheHitInTheFoundTextBox)
{
    Load({{0, "nothing"}, {0, "a*b and a*b"}});
    tree.SetShowCaption(FALSE);
    // A hit returns 1 and a miss -1; the '*' in the pattern matches only itself, since the
    // selected text reads "a*b".
    EXPECT_EQ(tree.FindNext("a*b", TRUE, FALSE, TRUE), 1);
    ASSERT_NE(tree.GetFoundTextBox(), nullptr);
    EXPECT_EQ(tree.GetFoundTextItem(), 2);
    auto* box = qobject_cast<QPlainTextEdit*>(tree.GetFoundTextBox()->m_hWnd);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->textCursor().selectedText().toStdString(), "a*b");
    EXPECT_EQ(box->textCursor().selectionStart(), 0);
    EXPECT_EQ(tree.FindNext("a*b", TRUE, FALSE, TRUE), 1);
    // The second search resumes after the first hit in the same comment: "a*b and " is 8
    // characters, so the next "a*b" starts at 8.
    EXPECT_EQ(box->textCursor().selectionStart(), 8) << "continues inside the same comment";
    EXPECT_EQ(tree.FindNext("zzz", TRUE, FALSE, TRUE), -1);
    // A miss removes the found-text box.
    EXPECT_EQ(tree.GetFoundTextBox(), nullptr);
}

TEST_F(TreeFixture, HoverHighlightsOnlyWhileNothingIsCurrentOrSelected)
{
    Load({{0, "A"}, {1, "a1"}, {2, "a1 reply"}, {0, "B"}, {1, "b1"}});
    uitest::Mouse(tree.m_hWnd, QEvent::MouseMove, QPoint(Card(4).x, Card(4).y));
    EXPECT_EQ(tree.GetHotItem(), 4);
    // Hovering sends a command to the parent as well as setting the hot item.
    EXPECT_EQ(host.events.back(), "C244");
    tree.SetSelectState(2, CAPhotoTreeModel::stateOn, FALSE);
    uitest::Mouse(tree.m_hWnd, QEvent::MouseMove, QPoint(Card(5).x, Card(5).y));
    EXPECT_EQ(tree.GetHotItem(), 4) << "no hover while a comment is selected";

    // Three levels, a ticked card and a blue hovered one.
    QApplication::processEvents();
    const QImage shot = uitest::Grab(host.m_hWnd);
    QDir().mkpath(QString(QR_TEST_BUILD_DIR) + "/screenshots");
    ASSERT_TRUE(shot.save(QString(QR_TEST_BUILD_DIR) + "/screenshots/comment_tree.png"));
    // The tick box of item 2, which was selected above: its corner is the black frame, three
    // pixels inside is white.
    const CRect box = tree.Model().GetBoxRect(2);
    EXPECT_EQ(uitest::Pixel(shot, box.left, box.top), RGB(0, 0, 0)) << "the box frame";
    EXPECT_EQ(uitest::Pixel(shot, box.left + 3, box.top + 3), RGB(255, 255, 255));
    bool blue = false;
    const CRect hot = tree.GetItemRect(4);
    for (int y = hot.top; y < hot.bottom && !blue; ++y)
        for (int x = hot.left; x < hot.left + 60 && !blue; ++x)
            blue = uitest::Pixel(shot, x, y) == RGB(0, 0, 255);
    EXPECT_TRUE(blue) << "the hovered card's text is blue";

    host.events.clear();
    // Clearing all selection first lets the hover rules apply again; the leave event then clears
    // the hot item with one command.
    tree.SetSelectState(0, CAPhotoTreeModel::stateOff, FALSE);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(tree.m_hWnd, &leave);
    EXPECT_EQ(tree.GetHotItem(), 0);
    EXPECT_EQ(host.events, (std::vector<std::string>{"C161"}));
}

} // namespace

namespace {

TEST_F(TreeFixture, ClickingAnotherCardEndsTheEditThatHasTheFocus)
{
    // The host must be the active window, or the in-place editor cannot take keyboard focus and
    // the focus check below would fail.
    host.m_hWnd->activateWindow();
    ASSERT_TRUE(uitest::WaitFor([this] { return host.m_hWnd->isActiveWindow(); }));
    Load({{0, "first"}, {0, "second"}});
    tree.SetSelectState(1, CAPhotoTreeModel::stateOn, FALSE);
    ASSERT_TRUE(tree.StartCommentEdit());
    ASSERT_EQ(QApplication::focusWidget(), tree.GetLabelEdit()->m_hWnd);
    tree.GetLabelEdit()->SetWindowText("first, changed");
    host.events.clear();
    // Clicking another card while the editor has focus ends the edit and keeps the changed text;
    // the change command comes first, ahead of any notification.
    uitest::Click(tree.m_hWnd, QPoint(Card(2).x, Card(2).y));
    QApplication::processEvents();
    EXPECT_FALSE(tree.IsEditing());
    EXPECT_EQ(tree.GetItemText(1), "first, changed");
    EXPECT_EQ(host.events.front(), "C208");
    EXPECT_EQ(tree.GetCurrent(), 2);
}

} // namespace
