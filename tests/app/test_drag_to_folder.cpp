// A thumbnail dragged onto a folder of the folder tree with the window
// system's own drag and drop (a real QDrag, its mouse given to the top-level
// window): a plain drop moves the picture with its companion files, a drop
// with Ctrl held copies them, whatever was selected before the press and
// whether Ctrl went down with the press or after it.
//
// The offscreen platform the tests run on ends every drag at once, so each
// drag runs in a fresh start of this program on Qt's minimal platform, whose
// drag follows the mouse and asks the window under it, as a desktop's does.
#include "browser_frame_fixture.h"

#include "browser/gallery_ctrl.h"
#include "browser/tree_pane.h"
#include "support/kill_part_way.h"
#include "support/small_file_system.h"

#include <QAbstractScrollArea>
#include <QDrag>
#include <QTimer>

using qrtest::BrowserFrameTest;
namespace fs = std::filesystem;

namespace {

class DragChild : public BrowserFrameTest {
public:
    void SetUp() override { BrowserFrameTest::SetUp(); }
    void TearDown() override { BrowserFrameTest::TearDown(); }
    void TestBody() override {}

    // The picture harbour.jpg (with its sound, and a camera thumbnail) dragged
    // from the gallery onto the Album folder of the tree. Modes: "move" (no
    // key), "copy" (Ctrl pressed after the button), "ctrl" (Ctrl held from
    // the press on the only selected picture), "ctrl-among" (the same on one
    // of two selected pictures, which both go).
    int Drag(const std::string& mode)
    {
        const bool copy = mode != "move", both = mode == "ctrl-among";
        const std::string shots = m_home + "/Pictures/Shots", album = m_home + "/Pictures/Album";
        fs::create_directories(shots);
        fs::create_directories(album);
        fs::copy_file(m_camera + "/photo00.jpg", shots + "/harbour.jpg");
        fs::copy_file(m_camera + "/photo01.jpg", shots + "/dunes.jpg");
        qrtest::WriteBytes(shots + "/harbour.wav", {'R', 'I', 'F', 'F'});
        qrtest::WriteBytes(shots + "/harbour.THM", {0xFF, 0xD8});
        View()->GetTreePane()->SelectFolder(shots);
        if (!uitest::WaitFor([&] { return GetFileItemCount() >= 2; }) || !AllMade())
            return 101;
        Frame()->ShowWindow(SW_SHOW);
        Frame()->m_hWnd->activateWindow();
        QApplication::processEvents();

        int picture = -1, other = -1;
        for (int i = 0; i < GetFileItemCount(); ++i) {
            if (GetItemFileName(i) == "harbour.jpg")
                picture = i;
            if (GetItemFileName(i) == "dunes.jpg")
                other = i;
        }
        CGalleryCtrl& gallery = *View()->GetGallery();
        const CRect cell = gallery.Model().GetCellRectOf(picture);
        CShellTreeCtrl& tree = View()->GetTreePane()->Tree();
        HTREEITEM albumItem = nullptr;
        for (HTREEITEM item = tree.GetFirstVisibleItem(); item && !albumItem; item = tree.GetNextVisibleItem(item)) {
            std::string path;
            BOOL fileSystem = FALSE;
            if (tree.GetItemPath(item, path, fileSystem) && path == album)
                albumItem = item;
        }
        if (picture < 0 || other < 0 || !albumItem)
            return 102;
        RECT folder;
        tree.GetItemRect(albumItem, &folder, TRUE);
        auto* area = qobject_cast<QAbstractScrollArea*>(tree.m_hWnd);
        QWidget* treePort = area ? area->viewport() : tree.m_hWnd;

        // The mouse as the window system gives it to the browser's window.
        QWindow* window = uitest::TopWindowOf(Frame()->m_hWnd);
        auto at = [&](QWidget* w, QPoint p) { return w->mapTo(Frame()->m_hWnd, p); };
        const QPoint from = at(gallery.Viewport(), QPoint(cell.CenterPoint().x, cell.CenterPoint().y));
        const QPoint onto = at(treePort, QPoint((folder.left + folder.right) / 2, (folder.top + folder.bottom) / 2));
        const Qt::KeyboardModifiers keys = copy ? Qt::ControlModifier : Qt::NoModifier;
        const Qt::KeyboardModifiers pressKeys = mode == "ctrl" || both ? Qt::ControlModifier : Qt::NoModifier;
        // The picture is chosen (a click before would make the press a
        // double click); a press on it and a move past the drag distance
        // start the drag, whose own loop runs until the drop: the rest of
        // the gesture comes once the drag is there.
        bool released = false;
        QTimer gesture;
        QObject::connect(&gesture, &QTimer::timeout, qApp, [&] {
            if (released || !Frame()->m_hWnd->findChild<QDrag*>())
                return;
            released = true;
            QTest::mouseEvent(QTest::MouseMove, window, Qt::NoButton, keys, (from + onto) / 2);
            QTest::mouseEvent(QTest::MouseMove, window, Qt::NoButton, keys, onto);
            QTest::mouseEvent(QTest::MouseRelease, window, Qt::LeftButton, keys, onto);
        });
        gesture.start(5);
        if (both)
            Select({other, picture});
        else
            Select({picture});
        QTest::mousePress(window, Qt::LeftButton, pressKeys, from);
        QTest::mouseEvent(QTest::MouseMove, window, Qt::NoButton, keys,
                          from + QPoint(QApplication::startDragDistance() + 2, 0));
        if (!uitest::WaitFor([&] { return released; }))
            return 103;
        QApplication::processEvents();

        // A JPEG's camera thumbnail is no companion of it: it stays.
        const std::vector<std::string> moved = both ? std::vector<std::string>{"dunes.jpg", "harbour.jpg", "harbour.wav"}
                                                    : std::vector<std::string>{"harbour.jpg", "harbour.wav"};
        const std::vector<std::string> inAlbum = qrtest::FolderNames(album), inShots = qrtest::FolderNames(shots);
        const std::vector<std::string> left =
            copy ? std::vector<std::string>{"dunes.jpg", "harbour.THM", "harbour.jpg", "harbour.wav"}
                 : std::vector<std::string>{"dunes.jpg", "harbour.THM"};
        bool shown = false;
        for (int i = 0; i < GetFileItemCount(); ++i)
            shown = shown || GetItemFileName(i) == "harbour.jpg";
        std::string seen = "album:";
        for (const std::string& name : inAlbum)
            seen += " " + name;
        seen += "; shots:";
        for (const std::string& name : inShots)
            seen += " " + name;
        seen += shown ? "; harbour.jpg still shown" : "; harbour.jpg no longer shown";
        int code = 0;
        if (inAlbum != moved)
            code = 1;
        else if (inShots != left)
            code = 2;
        else if (shown != copy)
            code = 3; // a moved picture leaves the gallery, a copied one stays
        return qrtest::ChildAnswer(code, seen, m_boxes);
    }
};

// A mode of DragChild::Drag.
QR_CHILD_PART(DragThumbnailOntoFolder)
{
    if (args.empty())
        return 2;
    return qrtest::InFixture<DragChild>([&](DragChild& child) { return child.Drag(args[0]); });
}

TEST(DragOntoFolder, APlainDropMovesThePictureWithItsCompanionsAndCtrlCopiesThem)
{
    for (const char* mode : {"move", "copy", "ctrl", "ctrl-among"}) {
        SCOPED_TRACE(mode);
        // The child's Qt takes the platform from its command line.
        const pid_t child = qrtest::StartChildPart("DragThumbnailOntoFolder", {mode, "-platform", "minimal:enable_fonts"});
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_TRUE(qrtest::WaitForChild(child, status));
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "see the child's words above";
    }
}

} // namespace
