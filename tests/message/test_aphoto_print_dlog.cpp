/*
 * Exercises the print preview dialog over a message of five comments by clicking and typing into
 * it while it is modal, then checks the page render, the options and what reached files, the
 * registry and PDF output. The fixture fills the document's content and keeps one
 * CAPhotoPrintOptions that each test hands to a CAPhotoPageRender, so the dialog's edits can be
 * read back from that object. Run installs a modal observer that runs the test's steps inside
 * DoModal and then waits for the dialog to close. Several tests instead call the top-level print
 * and write functions with an observer set directly, and swap the file dialog for a function
 * answering from globals.
 */
#include "message_doc_fixture.h"

#include "message/aphoto_metafile.h"
#include "platform/framework/document.h"
#include "message/aphoto_print_dlog.h"
#include "message/aphoto_tree.h"
#include "platform/framework/controls.h"
#include "support/ui_test_util.h"
#include "ui/font_dialog.h"
#include "ui/printer_dc.h"
#include "util/reg_settings.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

constexpr char kTitle[] = "Harbour at dawn";

// The print preview over a message of five comments, driven as a user drives it.
class PrintDlogTest : public msgtest::MessageDocTest {
protected:
    void SetUp() override
    {
        MessageDocTest::SetUp();
        CAPhotoContent& content = doc->GetContent();
        // A 240 by 180 picture, so the photograph has content whose centre pixel the PDF test can
        // compare against.
        CImageBuffer picture = msgtest::MakePicture(240, 180);
        content.TakeImage(picture);
        content.m_strPictureText = kTitle;
        const char* notes[] = {"Fishing boats coming in", "A gull on the mast", "The old pier", "Nets drying",
                               "Morning light on the water"};
        int i = 0;
        for (const char* note : notes) {
            // Each comment's area moves 40 right and 20 down per index, so the five marquees sit
            // at different places on the picture; the shape argument cycles 1, 2, 3.
            const CRect area(10 + 40 * i, 20 + 20 * i, 60 + 40 * i, 70 + 20 * i);
            content.m_comments.emplace_back(
                0, std::make_unique<CAnoRecord>(msgtest::TextRecord(note, CAreaMarquee(area, 1 + i % 3))));
            ++i;
        }
        options.bDate = FALSE;
    }
    void TearDown() override
    {
        // The observer is process-wide; clearing it here keeps one test's steps from running
        // inside the next test's dialogs.
        CDialog::SetModalObserver(nullptr);
        MessageDocTest::TearDown();
    }

    // The observer runs inside DoModal, so the steps see the live dialog. If the steps leave it
    // open, the test fails and the dialog is ended with -2, so DoModal still returns and the test
    // cannot hang.
    INT_PTR Run(CAPhotoPrintDlog& dlg, std::function<void(CAPhotoPrintDlog*)> steps)
    {
        CDialog::SetModalObserver([steps](CDialog* d) {
            steps(static_cast<CAPhotoPrintDlog*>(d));
            if (!uitest::WaitFor([d] { return !d->IsWindowVisible(); })) {
                ADD_FAILURE() << "the dialog is still up";
                d->EndDialog(-2);
            }
        });
        return dlg.DoModal();
    }
    static void Click(CDialog* d, int id)
    {
        // Clicks the middle of the control's widget with a real mouse event rather than sending
        // the command, so enabling and focus take part.
        QWidget* button = d->GetDlgItem(id)->m_hWnd;
        uitest::Click(button, button->rect().center());
    }
    static bool Enabled(CDialog* d, int id) { return d->GetDlgItem(id)->IsWindowEnabled(); }
    // The page field reads "current/total", as in "1/2".
    static std::string Page(CDialog* d) { return d->GetDlgItemText(IDC_PRINT_PAGE); }

    CAPhotoPrintOptions options;
};

} // namespace

TEST_F(PrintDlogTest, PagesFollowTheOptionsAndTheCurrentPageStaysOnAPage)
{
    // The dialog receives only the render; the expectations on options below show that its edits
    // reach the fixture's options object the render was built with.
    CAPhotoPageRender render(doc->GetContent(), options);
    CAPhotoPrintDlog dlg(nullptr, *doc, render, nullptr, CAPhotoPrintDlog::modePrint);
    int endPage = 0;
    const INT_PTR result = Run(dlg, [&](CAPhotoPrintDlog* d) {
        // Two cards beside the photograph, four on the next page.
        EXPECT_EQ(d->GetDlgItemText(IDC_PRINT_OK), "Print");
        EXPECT_EQ(Page(d), "1/2");
        EXPECT_FALSE(Enabled(d, IDC_PRINT_BACK));
        EXPECT_TRUE(Enabled(d, IDC_PRINT_NEXT));
        Click(d, IDC_PRINT_NEXT);
        EXPECT_EQ(Page(d), "2/2");
        EXPECT_TRUE(Enabled(d, IDC_PRINT_BACK));
        EXPECT_FALSE(Enabled(d, IDC_PRINT_NEXT));

        // One card a column: three pages; then three a column: page 3 is gone.
        d->SetDlgItemText(IDC_PRINT_COLUMNS, "1");
        EXPECT_EQ(Page(d), "2/3");
        Click(d, IDC_PRINT_NEXT);
        EXPECT_EQ(Page(d), "3/3");
        // Going back to three columns leaves two pages, so the current page 3 is pulled back onto
        // page 2 rather than pointing past the end.
        d->SetDlgItemText(IDC_PRINT_COLUMNS, "3");
        EXPECT_EQ(options.nColumns, 3);
        EXPECT_EQ(Page(d), "2/2");
        // Out of range: refused with a message, the value stays.
        d->SetDlgItemText(IDC_PRINT_COLUMNS, "7");
        // Said checks the message the dialog raised when it refused the value.
        EXPECT_TRUE(Said("between 1 and 3"));
        EXPECT_EQ(options.nColumns, 3);
        EXPECT_EQ(d->GetDlgItemText(IDC_PRINT_COLUMNS), "3");
        // The arrows step it.
        QWidget* spin = d->GetDlgItem(IDC_PRINT_COLUMNS_SPIN)->m_hWnd;
        // The spin control's child buttons are found by object name; one step down from 3 gives 2
        // in both the options and the edit field.
        auto* down = spin->findChild<QToolButton*>("down");
        ASSERT_NE(down, nullptr);
        down->click();
        EXPECT_EQ(options.nColumns, 2);
        EXPECT_EQ(d->GetDlgItemText(IDC_PRINT_COLUMNS), "2");

        // A 70-character header is cut to 64.
        d->SetDlgItemText(IDC_PRINT_HEADER, std::string(70, 'h'));
        EXPECT_EQ(d->GetDlgItemText(IDC_PRINT_HEADER), std::string(64, 'h'));
        EXPECT_EQ(options.strHeader, std::string(64, 'h'));
        d->SetDlgItemText(IDC_PRINT_FOOTER, "Printed for the club");
        EXPECT_EQ(options.strFooter, "Printed for the club");

        Click(d, IDC_PRINT_NUMBER_HIDE);
        EXPECT_FALSE(options.bPageNumber);
        Click(d, IDC_PRINT_NUMBER_SHOW);
        EXPECT_TRUE(options.bPageNumber);
        Click(d, IDC_PRINT_DETAIL_HIDE);
        EXPECT_FALSE(options.bImageDetail);
        Click(d, IDC_PRINT_DETAIL_SHOW);

        // No comment selected: the photograph alone, on one page.
        CAPhotoTree* tree = d->GetTree();
        ASSERT_NE(tree, nullptr);
        // Tree items are numbered from 1; unticking each one empties the print order, leaving just
        // the photograph on one page.
        for (int item = 1; item <= tree->GetCount(); ++item)
            tree->SetSelectState(item, 0, TRUE);
        EXPECT_TRUE(options.printOrder.empty());
        EXPECT_EQ(Page(d), "1/1");
        EXPECT_FALSE(Enabled(d, IDC_PRINT_NEXT));
        tree->SelectAll(TRUE);
        // Selecting all puts every comment back in document order, indices 0 to 4.
        EXPECT_EQ(options.printOrder, (std::vector<int32_t>{0, 1, 2, 3, 4}));

        // The font dialog's choice goes to the cards.
        FontDialogAnswer before = SetFontDialogAnswer([](LOGFONT& lf) {
            lf.lfHeight = -20;
            return TRUE;
        });
        Click(d, IDC_PRINT_FONT);
        SetFontDialogAnswer(before);
        EXPECT_EQ(options.commentFont.lfHeight, -20);

        QDir().mkpath(QString(QR_TEST_BUILD_DIR) + "/screenshots");
        // Screenshots at the dialog's first size and at 900 by 640; processEvents lets the new
        // size lay out before the grab.
        EXPECT_TRUE(uitest::Grab(d->m_hWnd).save(QString(QR_TEST_BUILD_DIR) + "/screenshots/message_print_preview_small.png"));
        d->m_hWnd->resize(900, 640);
        QApplication::processEvents();
        EXPECT_TRUE(uitest::Grab(d->m_hWnd).save(QString(QR_TEST_BUILD_DIR) + "/screenshots/message_print_preview.png"));
        // The page shown when Print is clicked; after DoModal returns, the dialog must still
        // report the same page.
        endPage = d->GetCurrentPage();
        Click(d, IDC_PRINT_OK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dlg.GetCurrentPage(), endPage);
}

TEST_F(PrintDlogTest, TheCommentListBesideThePreviewReadsInLinesNotWordByWord)
{
    // Only three comments remain, so each card has room in the list beside the preview.
    doc->GetContent().m_comments.resize(3);
    CAPhotoPageRender render(doc->GetContent(), options);
    CAPhotoPrintDlog dlg(nullptr, *doc, render, nullptr, CAPhotoPrintDlog::modePrint);
    Run(dlg, [&](CAPhotoPrintDlog* d) {
        CAPhotoTree* tree = d->GetTree();
        ASSERT_NE(tree, nullptr);
        ASSERT_EQ(tree->GetCount(), 3);
        QApplication::processEvents();
        QDir().mkpath(QString(QR_TEST_BUILD_DIR) + "/screenshots");
        EXPECT_TRUE(uitest::Grab(d->m_hWnd).save(QString(QR_TEST_BUILD_DIR) + "/screenshots/message_print_preview_three.png"));
        // Each card takes at most twice the lines it takes in a list wide
        // enough for any of them (word by word it took three times as many).
        CRect shown;
        // The tree's rectangle is taken in dialog client coordinates so it can be widened in place
        // and put back afterwards.
        tree->GetWindowRect(&shown);
        d->ScreenToClient(&shown);
        std::vector<int> heights;
        for (int item = 1; item <= 3; ++item)
            heights.push_back(tree->GetItemRect(item).Height());
        tree->MoveWindow(shown.left, shown.top, 1200, shown.Height());
        for (int item = 1; item <= 3; ++item)
            EXPECT_LE(heights[size_t(item - 1)], 2 * tree->GetItemRect(item).Height()) << item;
        tree->MoveWindow(shown);
        Click(d, IDC_PRINT_QUIT);
    });
}

// The background's rounded frames, round the preview with the comment list
// and round the options, keep clear of each other, of the client's edge
// and of the button band (Printer Setup, Print, Quit, Back, Next), at the
// first size, larger and at the smallest.
TEST_F(PrintDlogTest, TheFramesKeepClearOfEachOtherAndOfTheButtons)
{
    CAPhotoPageRender render(doc->GetContent(), options);
    CAPhotoPrintDlog dlg(nullptr, *doc, render, nullptr, CAPhotoPrintDlog::modePrint);
    Run(dlg, [&](CAPhotoPrintDlog* d) {
        CRect first;
        d->GetWindowRect(&first);
        const struct {
            const char* name;
            CSize size;
        } sizes[] = {
            {"first", first.Size()},
            {"larger", CSize(1100, 760)},
            {"smallest", d->GetMinTrackSize()},
        };
        for (const auto& size : sizes) {
            SCOPED_TRACE(size.name);
            d->MoveWindow(first.left, first.top, size.size.cx, size.size.cy);
            // Events are processed so the dialog lays out its frames for the new size before they
            // are measured.
            QApplication::processEvents();
            CRect client;
            d->GetClientRect(&client);
            client.DeflateRect(2, 2); // the double frame round the client
            const CRect preview = d->PreviewFrame(), options = d->OptionsFrame();
            CRect overlap;
            // IntersectRect returns nonzero only for a non-empty intersection, so touching edges
            // pass while any shared area fails.
            EXPECT_FALSE(overlap.IntersectRect(preview, options)) << "the two frames";
            for (const CRect& frame : {preview, options}) {
                EXPECT_GE(frame.left, client.left);
                EXPECT_GE(frame.top, client.top);
                EXPECT_LE(frame.right, client.right);
                // Strictly less: a frame must end above the band's top line, not on it.
                EXPECT_LT(frame.bottom, d->ButtonBandTop());
                for (UINT id : {IDC_PRINT_SETUP, IDC_PRINT_OK, IDC_PRINT_QUIT, IDC_PRINT_BACK, IDC_PRINT_NEXT}) {
                    CRect button;
                    d->GetDlgItem(int(id))->GetWindowRect(&button);
                    d->ScreenToClient(&button);
                    EXPECT_FALSE(overlap.IntersectRect(frame, button)) << d->GetDlgItemText(int(id));
                }
            }
        }
        d->MoveWindow(first);
        QApplication::processEvents();
        QDir().mkpath(QString(QR_TEST_BUILD_DIR) + "/screenshots");
        EXPECT_TRUE(uitest::Grab(d->m_hWnd).save(QString(QR_TEST_BUILD_DIR) + "/screenshots/message_print_preview_frames.png"));
        Click(d, IDC_PRINT_QUIT);
    });
}

TEST_F(PrintDlogTest, HeaderAndFooterAreRememberedAndQuitEndsWithCancel)
{
    CAPhotoPageRender render(doc->GetContent(), options);
    {
        // Write mode labels the OK button "Save"; Quit is pressed without saving, yet the header
        // and footer typed are stored anyway.
        CAPhotoPrintDlog dlg(nullptr, *doc, render, nullptr, CAPhotoPrintDlog::modeWrite);
        const INT_PTR result = Run(dlg, [&](CAPhotoPrintDlog* d) {
            EXPECT_EQ(d->GetDlgItemText(IDC_PRINT_OK), "Save");
            d->SetDlgItemText(IDC_PRINT_HEADER, std::string(70, 'x'));
            d->SetDlgItemText(IDC_PRINT_FOOTER, "Club");
            Click(d, IDC_PRINT_QUIT);
        });
        EXPECT_EQ(result, IDCANCEL);
    }
    std::string header, footer;
    // Read back from the registry: the 70-character header was stored cut to 64.
    RegReadString(header, 7, CAPhotoPrintDlog::kHeaderValue);
    RegReadString(footer, 7, CAPhotoPrintDlog::kFooterValue);
    EXPECT_EQ(header, std::string(64, 'x'));
    EXPECT_EQ(footer, "Club");
    // The next dialog starts with them.
    CAPhotoPrintDlog again(nullptr, *doc, render, nullptr, CAPhotoPrintDlog::modePrint);
    Run(again, [&](CAPhotoPrintDlog* d) {
        EXPECT_EQ(d->GetDlgItemText(IDC_PRINT_HEADER), std::string(64, 'x'));
        // The reopened dialog loads the stored footer into the shared options, not only into its
        // edit field.
        EXPECT_EQ(options.strFooter, "Club");
        Click(d, IDC_PRINT_QUIT);
    });
}

TEST_F(PrintDlogTest, TwoPagesPrintedToPdfShowThePhotographWhereTheLayoutPutsIt)
{
    options.nColumns = 2;
    // A title with underscores and descenders, which the PDF shows whole.
    doc->GetContent().m_strPictureText = "jpg_Canon_IXUS";
    CAPhotoPageRender render(doc->GetContent(), options);
    // The print order is set after the render is built; the two-page count below depends on the
    // render reading these options when it prints.
    options.printOrder = AllComments(*doc);
    const std::string pdf = (dir / "message.pdf").string();
    CPrinterDC printer(pdf);
    // The printer device writes into the PDF file named here rather than to a printer.
    ASSERT_TRUE(PrintMessagePages(render, printer, kTitle));
    ASSERT_EQ(render.GetPageCount(), 2);

    constexpr int kDpi = 100;
    // The check rasterises the PDF with pdftoppm; the test is skipped where that program is
    // missing.
    QR_SKIP_WITHOUT_PROGRAM("pdftoppm");
    QProcess run;
    run.start("pdftoppm", {"-r", QString::number(kDpi), "-png", QString::fromStdString(pdf),
                           QString::fromStdString((dir / "page").string())});
    ASSERT_TRUE(run.waitForFinished(qrtest::MsUntilStuck()));
    ASSERT_EQ(run.exitCode(), 0);
    const QImage page1((dir / "page-1.png").c_str());
    const QImage page2((dir / "page-2.png").c_str());
    ASSERT_FALSE(page1.isNull());
    ASSERT_FALSE(page2.isNull());
    // No third image: pdftoppm wrote exactly two pages.
    EXPECT_TRUE(QImage((dir / "page-3.png").c_str()).isNull());
    QDir().mkpath(QString(QR_TEST_BUILD_DIR) + "/screenshots");
    EXPECT_TRUE(page1.save(QString(QR_TEST_BUILD_DIR) + "/screenshots/message_pdf_page1.png"));

    // The picture's centre where the layout puts the photograph's centre.
    const int res = printer.GetDeviceCaps(LOGPIXELSY);
    const CPoint offset = printer.GetPrintingOffset();
    const CSize size = render.GetPageSize();
    const CRect inset(render.GetMarginX(), render.GetMarginY(), size.cx - render.GetMarginX(),
                      size.cy - render.GetMarginY());
    // The layout is asked for page 1 inside the margins, the same rectangle the printed page used,
    // so its photo rectangle is where the photograph landed in device units.
    const auto layout = render.LayoutPage(&printer, inset, 1);
    const CRect& photo = layout.photo;
    // Device units go to PDF-image pixels by adding the printing offset and scaling by 100 over
    // the device resolution; at 600 dots per inch, a device x of 2400 gives 2400 * 100 / 600 =
    // 400. The product is formed in 64 bits before dividing, so it cannot overflow an int.
    const QPoint centre(int(int64_t(offset.x + photo.CenterPoint().x) * kDpi / res),
                        int(int64_t(offset.y + photo.top + photo.Height() * 3 / 8) * kDpi / res));
    const CImageBuffer& picture = doc->GetContent().GetImage();
    // The picture's rows hold three bytes per pixel, read as blue, green and red; this is the
    // pixel at half the width and half the height.
    const BYTE* mid = picture.GetRowPointer(picture.GetHeight() / 2) + 3 * (picture.GetWidth() / 2);
    const QColor seen(page1.pixel(centre));
    // Each channel may differ by 40 levels, allowing for the colour change from printing and
    // rasterising.
    EXPECT_NEAR(seen.blue(), mid[0], 40);
    EXPECT_NEAR(seen.green(), mid[1], 40);
    EXPECT_NEAR(seen.red(), mid[2], 40);
    // Page 2 holds cards: dark text somewhere on it.
    int dark = 0;
    for (int y = 0; y < page2.height(); ++y)
        for (int x = 0; x < page2.width(); ++x)
            dark += qGray(page2.pixel(x, y)) < 128;
    // More than 20 pixels darker than mid grey, so page 2 is not blank.
    EXPECT_GT(dark, 20);
}

TEST_F(PrintDlogTest, TheChosenPageIsTheOneWrittenToFile)
{
    CAPhotoPageRender render(doc->GetContent(), options);
    CAPhotoPrintDlog dlg(nullptr, *doc, render, nullptr, CAPhotoPrintDlog::modeWrite);
    const INT_PTR result = Run(dlg, [&](CAPhotoPrintDlog* d) {
        // Moving to page 2 and then saving: the dialog ends with IDOK and leaves page 2 as current
        // on both the dialog and the render.
        Click(d, IDC_PRINT_NEXT);
        Click(d, IDC_PRINT_OK);
    });
    ASSERT_EQ(result, IDOK);
    EXPECT_EQ(dlg.GetCurrentPage(), 2);
    const std::string path = (dir / "page2.emf").string();
    ASSERT_TRUE(WritePageMetafile(render, path, DefaultPrintablePage()));
    EXPECT_EQ(render.GetCurrentPage(), 2);
    // A non-empty write: the file is larger than 108 bytes.
    EXPECT_GT(std::filesystem::file_size(path), 108u);
}

namespace {

// Plain globals, because the file dialog handler is a bare function pointer with no way to carry
// test state.
std::string g_chosenPath, g_proposedPath;

// Answers the file dialog: it must be a save dialog whose filter offers *.EMF; the path it was
// offered is recorded and replaced by the test's choice.
BOOL ChooseMetafileName(std::string& path, BOOL bOpen, const std::string&, const std::string& filter)
{
    EXPECT_FALSE(bOpen);
    EXPECT_NE(filter.find("*.EMF"), std::string::npos);
    g_proposedPath = path;
    path = g_chosenPath;
    return TRUE;
}

} // namespace

TEST_F(PrintDlogTest, WriteToFileWritesThePageChosenUnderTheNameChosen)
{
    CAPhotoPageRender render(doc->GetContent(), options);
    doc->SetMessageTitle(kTitle);
    // The document's path sets the folder in which a file name is proposed.
    doc->SetPathName((dir / "saved.kvt").string(), FALSE);
    g_chosenPath = (dir / "harbour").string();
    const FileDialogHandler before = SetFileDialogHandler(&ChooseMetafileName);
    // This observer runs in the dialog opened inside WriteMessageToFile: it moves to page 2 and
    // saves.
    CDialog::SetModalObserver([](CDialog* d) {
        Click(d, IDC_PRINT_NEXT);
        Click(d, IDC_PRINT_OK);
    });
    const BOOL written = WriteMessageToFile(nullptr, *doc, render, nullptr);
    // The previous handler is restored before any assertion can return early.
    SetFileDialogHandler(before);
    ASSERT_TRUE(written);
    // The title was proposed in the message's folder.
    EXPECT_EQ(g_proposedPath, (dir / kTitle).string());
    EXPECT_EQ(render.GetCurrentPage(), 2);
    // The name took the metafile's extension; the file is a whole metafile.
    const auto bytes = qrtest::ReadBytes(dir / "harbour.EMF");
    ASSERT_GT(bytes.size(), 108u);
    // Four bytes at offset 40 of the written file are checked against the signature the test
    // expects there.
    EXPECT_EQ(bytes[40], 0x20);
    EXPECT_EQ(bytes[41], 'E');
    EXPECT_EQ(bytes[42], 'M');
    EXPECT_EQ(bytes[43], 'F');
}

TEST_F(PrintDlogTest, PrintPutsEveryPageOnThePrinter)
{
    CAPhotoPageRender render(doc->GetContent(), options);
    // Output that falls back to PDF goes into the test folder; the folder is reset right after
    // printing so other tests see the default.
    CPrinterDC::SetPdfFallbackFolder(dir.path().string());
    CDialog::SetModalObserver([](CDialog* d) { Click(d, IDC_PRINT_OK); });
    // Records the text of each message box shown while it is alive.
    uitest::RecordedBoxes boxes;
    const BOOL printed = PrintMessage(nullptr, *doc, render, nullptr);
    CPrinterDC::SetPdfFallbackFolder(std::string());
    ASSERT_TRUE(printed);
    // Without a printer the pages went into a PDF file of two pages, and the user is told where.
    std::string pdf;
    for (const std::string& name : qrtest::FolderNames(dir.path()))
        if (name.size() > 4 && name.substr(name.size() - 4) == ".pdf")
            pdf = (dir / name).string();
    ASSERT_FALSE(pdf.empty());
    ASSERT_EQ(boxes.texts.size(), 1u);
    // Exactly one message box, and its text names the PDF that was written.
    EXPECT_NE(boxes.texts[0].find(pdf), std::string::npos) << boxes.texts[0];
    QR_SKIP_WITHOUT_PROGRAM("pdfinfo");
    QProcess info;
    info.start("pdfinfo", {QString::fromStdString(pdf)});
    ASSERT_TRUE(info.waitForFinished(qrtest::MsUntilStuck()));
    const QString out = QString::fromUtf8(info.readAllStandardOutput());
    // The page count is the text after "Pages:" up to the end of that line, trimmed, so "Pages:
    // 2" gives "2".
    const QString pages = out.section("Pages:", 1, 1).section('\n', 0, 0).trimmed();
    EXPECT_EQ(pages.toStdString(), "2") << out.toStdString();
}
