/*
 * Tests CDropButton's drag and drop and CButtonEx's drawing through real Qt events sent to the
 * widgets. Owner is the button's parent: it records each notification the button sends and, for
 * codes 1000 to 1003, answers with its own `answer`, which decides whether a drag is accepted.
 * DropTest builds the owner, a button with id 33 and a folder with one file and one subfolder,
 * then sends drag-enter and drop events and drains the recorded codes after each step. The
 * ButtonEx tests grab the painted widgets and check chosen pixels, or compare a button's pictures
 * before and after focus.
 */
#include "ui/button_ex.h"
#include "ui/ui_services.h"
#include "support/test_support.h"
#include "support/ui_test_util.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <fstream>

using namespace uitest;

namespace {

class Owner : public CWnd {
public:
    struct Seen {
        HWND wParam;
        int code;
    };
    std::vector<Seen> seen;
    DWORD answer = DROPEFFECT_COPY;
    std::vector<std::string> droppedPaths;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override
    {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        seen.push_back({reinterpret_cast<HWND>(wParam), hdr->code});
        if (hdr->code >= 1000 && hdr->code <= 1003) {
            auto* n = reinterpret_cast<DropButtonNotify*>(lParam);
            // Every code in the range except NM_DRAGSCROLL gets the owner's answer; leaving
            // dwResult at DROPEFFECT_NONE is how the owner refuses.
            if (hdr->code != CDropButton::NM_DRAGSCROLL)
                n->dwResult = answer;
            // Checks that the button still holds the dropped data while its owner is told of the
            // drop.
            if (hdr->code == CDropButton::NM_DROP) {
                auto* b = static_cast<CDropButton*>(CWnd::FromHandle(hdr->hwndFrom));
                EXPECT_NE(b->m_pDropData, nullptr);
            }
        }
        *pResult = 0;
        return TRUE;
    }
};

struct DropTest : ::testing::Test {
    Owner owner;
    CDropButton button;
    qrtest::TempDir dir;
    std::string file;
    void SetUp() override
    {
        ASSERT_TRUE(owner.Create(nullptr, "o", WS_OVERLAPPED, CRect(0, 0, 200, 100), nullptr, 0));
        ASSERT_TRUE(button.Create("Drop", WS_CHILD | WS_VISIBLE, CRect(10, 10, 90, 50), &owner, 33));
        // Makes the button take dragged file lists.
        button.SetDropFormat(CF_HDROP);
        owner.ShowWindow(SW_SHOW);
        file = (dir / "photo.jpg").string();
        // A one-byte file is enough: only its path is dragged, and a file path is what the button
        // offers to the owner.
        std::ofstream(file) << "x";
        std::filesystem::create_directory(dir / "folder");
    }
    // Sends a drag-enter that allows copy and move; with drop set and the enter accepted, it also
    // sends the drop, and answers whatever action the last event accepted, or IgnoreAction when it
    // was refused.
    Qt::DropAction Enter(const std::vector<std::string>& paths, bool drop = false)
    {
        QMimeData data;
        QList<QUrl> urls;
        for (const auto& p : paths)
            urls << QUrl::fromLocalFile(QString::fromStdString(p));
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(button.m_hWnd, &enter);
        if (drop && enter.isAccepted()) {
            QDropEvent d(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(button.m_hWnd, &d);
            return d.isAccepted() ? d.dropAction() : Qt::IgnoreAction;
        }
        return enter.isAccepted() ? enter.dropAction() : Qt::IgnoreAction;
    }
    std::vector<int> Codes()
    {
        std::vector<int> c;
        // Empties the record as it reads, so each check sees only the codes of the step before it.
        for (auto& s : owner.seen) {
            EXPECT_EQ(s.wParam, button.m_hWnd);
            c.push_back(s.code);
        }
        owner.seen.clear();
        return c;
    }
};

TEST_F(DropTest, FilesAreOfferedToTheOwnerFoldersAreRefused)
{
    EXPECT_EQ(Enter({file}), Qt::CopyAction);
    // Entering with a file yields 1003, then 1001, the owner's answer of DROPEFFECT_COPY giving
    // CopyAction.
    EXPECT_EQ(Codes(), (std::vector<int>{1003, 1001}));
    // A folder, or a list that starts with one: refused, only the scroll is told.
    EXPECT_EQ(Enter({(dir / "folder").string(), file}), Qt::IgnoreAction);
    EXPECT_EQ(Codes(), std::vector<int>{1003});
    // An owner that leaves the result at 0 refuses.
    owner.answer = DROPEFFECT_NONE;
    EXPECT_EQ(Enter({file}), Qt::IgnoreAction);
    EXPECT_EQ(Codes(), (std::vector<int>{1003, 1001}));
    owner.answer = DROPEFFECT_MOVE;
    // As it lands the drop asks the owner's answer once more, then drops.
    EXPECT_EQ(Enter({file}, true), Qt::MoveAction);
    // The drop adds 1002 and 1000 after the enter's two codes, and the owner's DROPEFFECT_MOVE
    // gives MoveAction.
    EXPECT_EQ(Codes(), (std::vector<int>{1003, 1001, 1002, 1000}));
    // The data the owner saw during the drop is cleared once the drop is over.
    EXPECT_EQ(button.m_pDropData, nullptr);
}

TEST_F(DropTest, LosingTheFocusTellsTheParent)
{
    // The message carries the button's id 33, BN_KILLFOCUS and the button's handle; Codes also
    // checks that the resulting notification 8 carries that handle.
    owner.SendMessage(WM_COMMAND, MAKEWPARAM(33, BN_KILLFOCUS), LPARAM(button.m_hWnd));
    EXPECT_EQ(Codes(), std::vector<int>{8});
}

TEST(ButtonEx, IconOrTextAndTheFrameColours)
{
    CWnd host;
    ASSERT_TRUE(host.Create(nullptr, "h", WS_OVERLAPPED, CRect(0, 0, 200, 100), nullptr, 0));
    CButtonEx text, icon;
    ASSERT_TRUE(text.Create("Text", WS_CHILD | WS_VISIBLE, CRect(0, 0, 80, 40), &host, 1, RGB(255, 255, 255)));
    // The last argument is the frame colour, the white that the outer light edge shows in the
    // pixel checks below.
    ASSERT_TRUE(icon.Create("Ignored", WS_CHILD | WS_VISIBLE, CRect(100, 0, 160, 50), &host, 2, RGB(255, 255, 255)));
    icon.SetIcon(4083);
    host.ShowWindow(SW_SHOW);
    QImage t = Grab(text.m_hWnd), i = Grab(icon.m_hWnd);
    EXPECT_EQ(Pixel(t, 0, 0), RGB(255, 251, 240));      // the corner colour
    EXPECT_EQ(Pixel(t, 0, 20), RGB(160, 160, 164));     // outer light edge
    EXPECT_EQ(Pixel(t, 40, 39), RGB(0, 0, 0));          // outer dark edge
    int black = 0;
    // Counts dark pixels (grey below 110) in the 60 by 24 middle of the text button; more than 10
    // shows that text was drawn.
    for (int x = 10; x < 70; ++x)
        for (int y = 8; y < 32; ++y)
            black += qGray(t.pixel(x, y)) < 110;
    EXPECT_GT(black, 10); // the text
    // The icon (scaled to 32 x 32) sits in the middle; no text is drawn.
    EXPECT_EQ(Pixel(i, 30, 25), RGB(0xE0, 0x40, 0x40));
    EXPECT_EQ(Pixel(i, 0, 25), RGB(255, 255, 255)); // outer light edge of the icon look
    // The icon button keeps its window text though it draws none.
    EXPECT_TRUE(icon.GetWindowText() == "Ignored");
}

// The button the keyboard is on shows a dotted frame inside its face, and
// loses it when the focus moves on; the same button is compared with itself.
TEST(ButtonEx, TheFocusedButtonShowsAFocusMark)
{
    CWnd host;
    ASSERT_TRUE(host.Create(nullptr, "h", WS_OVERLAPPED, CRect(0, 0, 240, 100), nullptr, 0));
    CButtonEx text, icon, other;
    ASSERT_TRUE(text.Create("Rename", WS_CHILD | WS_VISIBLE | WS_TABSTOP, CRect(0, 0, 80, 30), &host, 1));
    ASSERT_TRUE(icon.Create("", WS_CHILD | WS_VISIBLE | WS_TABSTOP, CRect(90, 0, 150, 50), &host, 2));
    ASSERT_TRUE(other.Create("Quit", WS_CHILD | WS_VISIBLE | WS_TABSTOP, CRect(160, 0, 230, 30), &host, 3));
    icon.SetIcon(4083);
    host.ShowWindow(SW_SHOW);
    host.m_hWnd->activateWindow();
    // Focus only reaches the buttons once the host is the active window, and both happen through
    // the event loop, hence the waits.
    ASSERT_TRUE(WaitFor([&] { return host.m_hWnd->isActiveWindow(); }));
    for (CButtonEx* b : {&text, &icon}) {
        other.SetFocus();
        ASSERT_TRUE(WaitFor([&] { return other.m_hWnd->hasFocus(); }));
        const QImage plain = Grab(b->m_hWnd);
        b->SetFocus();
        ASSERT_TRUE(WaitFor([&] { return b->m_hWnd->hasFocus(); }));
        const QImage focused = Grab(b->m_hWnd);
        ASSERT_EQ(plain.size(), focused.size());
        // Inside the face, clear of its edges, and nowhere else.
        int changed = 0;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x)
                if (plain.pixel(x, y) != focused.pixel(x, y)) {
                    ++changed;
                    // The focus mark must leave a 4-pixel border untouched on each side, so the
                    // frame and edges look the same with and without focus.
                    EXPECT_TRUE(x >= 4 && y >= 4 && x < plain.width() - 4 && y < plain.height() - 4) << x << "," << y;
                }
        // At least half the width in changed pixels: for the 80-wide text button, more than 40.
        EXPECT_GT(changed, plain.width() / 2) << b->GetDlgCtrlID();
        other.SetFocus();
        ASSERT_TRUE(WaitFor([&] { return other.m_hWnd->hasFocus(); }));
        // Moving the focus away must bring back exactly the unfocused picture.
        EXPECT_EQ(Grab(b->m_hWnd), plain) << b->GetDlgCtrlID();
    }
}

} // namespace
