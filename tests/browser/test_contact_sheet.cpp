// Contact sheets: the page count, the print preview dialog driven as a user
// drives it (its screenshot left in the build tree), and twelve photographs
// printed to PDF and read back, each cell showing its own picture.
#include "browser_fixture.h"

#include "browser/contact_sheet.h"
#include "browser/contact_sheet_dlog.h"
#include "ui/printer_dc.h"
#include "ui/ui_services.h"
#include "ui/window_helpers.h"
#include "platform/framework/controls.h"
#include "support/ui_test_util.h"

#include <QApplication>
#include <QFontDialog>
#include <QTimer>
#include <QToolButton>

using qrtest::BrowserTest;

namespace {

// Twelve colours far apart, one per photograph (red, green, blue).
constexpr uint8_t kColours[12][3] = {
    {220, 30, 30}, {30, 200, 30},  {30, 30, 220},  {230, 220, 30}, {30, 210, 210}, {210, 30, 210},
    {120, 60, 20}, {250, 140, 20}, {20, 100, 60},  {100, 20, 140}, {40, 40, 40},   {140, 160, 230},
};

// The printer factory CMainPrintDlog takes is a plain function, so the path it prints to is kept
// here; SetUp gives each test its own path inside that test's directory.
std::string g_pdfPath;

// Each call opens a new PDF printer on the current path; the dialog gets it through the factory,
// and the margin test calls it directly so both measure the same device.
std::unique_ptr<CPrinterDC> PdfPrinter() { return std::make_unique<CPrinterDC>(g_pdfPath); }

// Installs the PDF printer for the dialog around each test and builds photographs whose colours
// can be found again in previews and printouts.
class ContactSheetTest : public BrowserTest {
protected:
    void SetUp() override
    {
        BrowserTest::SetUp();
        // The path is set before the factory is installed, so any printer the dialog makes
        // afterwards writes into this test's directory.
        g_pdfPath = (m_dir / "sheet.pdf").string();
        CMainPrintDlog::SetPrinterFactory(PdfPrinter);
    }
    void TearDown() override
    {
        // Cleared before the base teardown so the factory does not outlive the path it prints to.
        CMainPrintDlog::SetPrinterFactory(nullptr);
        BrowserTest::TearDown();
    }
    // n photographs of 64 x 48, each of its own colour.
    void Photographs(int n)
    {
        // Each name is photo plus a two-digit index, photo00 to photo11 for twelve, then
        // registered through Pic.
        std::vector<std::string> paths;
        for (int i = 0; i < n; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "photo%02d.jpg", i);
            // The channels of the table row are passed in the order 2, 1, 0. The index wraps at
            // twelve, so more than twelve photographs reuse colours.
            qrtest::WriteBytes(Pics() / name, qrtest::JpegBytes(64, 48, kColours[i % 12][2], kColours[i % 12][1],
                                                                kColours[i % 12][0]));
            paths.push_back(Pic(name));
        }
        // Fill loads all the paths into the browser before the items are addressed by index below.
        Fill(paths);
        // Each of the n items gets ResetThumbnail(TRUE) once the browser holds them.
        for (int i = 0; i < n; ++i)
            GetFileItem(i)->ResetThumbnail(TRUE);
    }
    // Every channel must lie within 39 of the target, which allows for JPEG and scaling drift. For
    // example, (200, 50, 30) is near red (220, 30, 30) because the differences are 20, 20 and 0.
    static bool Near(QRgb c, const uint8_t rgb[3])
    {
        return std::abs(qRed(c) - rgb[0]) < 40 && std::abs(qGreen(c) - rgb[1]) < 40 && std::abs(qBlue(c) - rgb[2]) < 40;
    }
    // Reads whether the dialog control with this id is enabled, for the Back and Next checks.
    static bool Enabled(CDialog& d, int id) { return d.GetDlgItem(id)->IsWindowEnabled(); }

    // Each test gets a fresh sheet. The dialog is given its m_printSettings, so whatever the
    // dialog changes can be read back from here.
    CContactSheet sheet;
};

// Each case expects items divided by the grid's cells, rounded up, with each side taken into 1..9.
// For example, 10 items at 3 x 3 need 2 pages; 100 at 9 x 9 need 2; 81 at 10 x 10 count as 9 x 9
// and fit on 1; 0 items give 0 pages.
TEST(ContactSheetPages, PagesAreTheItemsOverTheGridRoundedUp)
{
    struct Case {
        int items, rows, columns, pages;
    };
    const Case cases[] = {
        {10, 3, 3, 2}, {9, 3, 3, 1}, {0, 3, 3, 0},   {1, 3, 3, 1},  {5, 1, 1, 5},
        {100, 9, 9, 2}, {12, 0, 12, 2}, // 0 rows and 12 columns print as 1 x 9
        {12, 4, 3, 1}, {13, 4, 3, 2}, {81, 10, 10, 1},
    };
    // The streamed text names the failing case, because the loop shares one line for all of them.
    for (const Case& c : cases)
        EXPECT_EQ(CContactSheet::CountPages(c.items, c.rows, c.columns), c.pages)
            << c.items << " items at " << c.rows << " x " << c.columns;
}

TEST_F(ContactSheetTest, ThePreviewFollowsTheGridThePagesAndTheSwitches)
{
    Photographs(12);
    // Captures the texts of the message boxes shown while it lives, so refusals can be read
    // instead of blocking the test.
    uitest::RecordedBoxes boxes;
    CMainPrintDlog dlg(nullptr, &sheet, &sheet.m_printSettings);
    struct Seen {
        std::string text;
        bool back, next;
    };
    std::vector<Seen> seen;
    std::string caption;
    std::vector<std::string> refusals;
    CRect paper;
    const std::string shot = std::string(QR_TEST_BUILD_DIR) + "/contact_sheet_preview.png";
    // The lambda runs while the dialog is modal, and the dialog must then end with IDOK.
    // Everything observed inside is only stored here and checked after the dialog has closed.
    ASSERT_EQ(uitest::RunModal(
                  dlg,
                  [&] {
                      auto look = [&] {
                          seen.push_back({dlg.GetDlgItemText(IDC_SHEET_PAGE_TEXT), Enabled(dlg, IDC_SHEET_BACK),
                                          Enabled(dlg, IDC_SHEET_NEXT)});
                      };
                      caption = dlg.GetWindowText();
                      // With twelve pictures at 3 x 3 the dialog opens on page 1 of 2, with Back
                      // off.
                      look();                                             // 3 x 3: two pages
                      dlg.OnNext();
                      look();                                             // the last page
                      dlg.SetDlgItemText(IDC_SHEET_ROWS, "1");
                      dlg.SetDlgItemText(IDC_SHEET_COLUMNS, "1");
                      // At 1 x 1 there are twelve pages and the current page stays 2. No look is
                      // taken between the two edits, so the 1 x 3 step is not recorded.
                      look();                                             // one picture a page, still on page 2
                      // From page 2, ten presses reach page 12, and the eleventh must not pass the
                      // last page.
                      for (int i = 0; i < 11; ++i)
                          dlg.OnNext();
                      look();                                             // 12/12: Next is off
                      dlg.SetDlgItemText(IDC_SHEET_ROWS, "4");
                      // At 4 x 1 there are three pages, so the current page 12 is pulled back to
                      // 3.
                      look();                                             // 3 pages now: back to the last
                      // Out of range: refused with the range message, nothing changes.
                      for (const char* typed : {"0", "10"}) {
                          // Cleared so that each recorded text belongs to the value just typed. An
                          // empty entry means no box appeared, which makes the expectation fail.
                          boxes.texts.clear();
                          dlg.SetDlgItemText(IDC_SHEET_COLUMNS, typed);
                          refusals.push_back(boxes.texts.empty() ? "" : boxes.texts.front());
                      }
                      look();
                      // The arrows step the box within 1..9.
                      QWidget* spin = dlg.GetDlgItem(IDC_SHEET_COLUMN_SPIN)->m_hWnd;
                      dlg.SetDlgItemText(IDC_SHEET_COLUMNS, "2");
                      // Clicking the spin's up arrow steps 2 to 3, giving 4 x 3: twelve cells, so
                      // one page.
                      spin->findChild<QToolButton*>("up")->click();
                      look();                                             // 4 x 3: one page
                      static_cast<CButton*>(dlg.GetDlgItem(IDC_SHEET_PAGE_NUMBERS_HIDE))->Click();
                      // Large enough to see; the screenshot is the preview as it paints.
                      dlg.MoveWindow(0, 0, 900, 640);
                      QImage grab = uitest::Grab(dlg.m_hWnd);
                      grab.save(QString::fromStdString(shot));
                      paper = dlg.GetPaperRect();
                      // The paper shows each photograph's colour in its cell.
                      CRect client;
                      dlg.GetClientRect(&client);
                      CRect window;
                      dlg.GetWindowRect(&window);
                      // Offset of the dialog widget inside its top-level window. Adding it turns
                      // paper coordinates into coordinates in the grab.
                      QPoint origin = dlg.m_hWnd->mapTo(dlg.m_hWnd->window(), QPoint(0, 0));
                      int found = 0;
                      for (int i = 0; i < 12; ++i) {
                          bool hit = false;
                          // Every second pixel in each direction is sampled, and the search stops
                          // at the first match. A colour counts once, however many cells show it.
                          for (int y = paper.top + origin.y(); y < paper.bottom + origin.y() && !hit; y += 2)
                              for (int x = paper.left + origin.x(); x < paper.right + origin.x() && !hit; x += 2)
                                  hit = Near(grab.pixel(x, y), kColours[i]);
                          found += hit;
                      }
                      // Twelve means every table colour was seen somewhere on the paper.
                      EXPECT_EQ(found, 12);
                  },
                  IDOK),
              IDOK);
    EXPECT_EQ(caption, "Print Preview");
    // In the order the looks were taken: page text, Back enabled, Next enabled. The two 3/3
    // entries are before and after the refused values.
    const std::vector<std::tuple<std::string, bool, bool>> expected = {
        {"1/2", false, true}, {"2/2", true, false},  {"2/12", true, true}, {"12/12", true, false},
        {"3/3", true, false}, {"3/3", true, false}, {"1/1", false, false}};
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(std::make_tuple(seen[i].text, seen[i].back, seen[i].next), expected[i]) << i;
    EXPECT_EQ(refusals, (std::vector<std::string>{"Enter an integer between 1 and 9.", "Enter an integer between 1 and 9."}));
    // The settings stay as the dialog left them, whatever ended it.
    EXPECT_EQ(sheet.m_printSettings.rows, 4);
    EXPECT_EQ(sheet.m_printSettings.columns, 3);
    EXPECT_EQ(sheet.m_printSettings.pageNumbers, 0);
    EXPECT_EQ(sheet.m_printSettings.imageInfo, 1);
    EXPECT_FALSE(paper.IsRectEmpty());
    EXPECT_TRUE(std::filesystem::exists(shot));
}

TEST_F(ContactSheetTest, TheDialogKeepsRoomForThePreviewAndDrawsItsButtonBandAndDoubleFrame)
{
    Photographs(2);
    CMainPrintDlog dlg(nullptr, &sheet, &sheet.m_printSettings);
    CRect client, column, pageBar, preview, quit;
    QImage shot;
    QPoint at;
    ASSERT_EQ(uitest::RunModal(
                  dlg,
                  [&] {
                      // Dragged far too small: the window stops where the controls and the preview's room end.
                      dlg.MoveWindow(0, 0, 40, 30);
                      QApplication::processEvents();
                      dlg.GetClientRect(&client);
                      auto rect = [&](UINT id) {
                          CRect r;
                          GetDlgItemRectInParent(&r, &dlg, id);
                          return r;
                      };
                      // What the controls take as the template places them.
                      auto placed = [](UINT id) {
                          // Converts the template rectangle of the control to pixels. An id
                          // missing from the template yields an empty rectangle.
                          for (const DlgItemTemplate& item : FindDialogTemplate(IDD_MAIN_PRINT)->items)
                              if (item.id == id)
                                  return MapDialogRect(item.rect);
                          return CRect();
                      };
                      // The control column runs from the grid group down to the quit button; the
                      // page bar runs from Back to Next.
                      column.UnionRect(placed(IDC_SHEET_GRID_GROUP), placed(IDC_SHEET_QUIT));
                      pageBar.UnionRect(placed(IDC_SHEET_BACK), placed(IDC_SHEET_NEXT));
                      preview = rect(IDC_SHEET_PREVIEW);
                      quit = rect(IDC_SHEET_QUIT);
                      shot = uitest::Grab(dlg.m_hWnd);
                      // Where the client area starts in the grab of the whole window.
                      CPoint origin(0, 0);
                      dlg.ClientToScreen(&origin);
                      // The client origin on screen minus the widget origin on screen gives where
                      // the client area starts inside the grab.
                      at = QPoint(origin.x, origin.y) - dlg.m_hWnd->mapToGlobal(QPoint(0, 0));
                  },
                  IDCANCEL),
              IDCANCEL);
    // Beyond the control column and the page bar, at least 128 pixels are left each way for the
    // preview.
    EXPECT_GE(client.Width(), column.Width() + pageBar.Width() + 128);
    EXPECT_GE(client.Height(), column.Height() + 128);
    shot.save(QString(QR_TEST_BUILD_DIR) + "/contact_sheet_smallest.png");
    // The alpha byte is masked off so pixels compare with the colours built below, which carry
    // none.
    auto colour = [&](int x, int y) { return shot.pixel(at.x() + x, at.y() + y) & 0xFFFFFF; };
    // Packs the COLORREF's red, green and blue into QRgb order, red in the high byte.
    auto rgb = [](COLORREF c) { return QRgb(GetRValue(c) << 16 | GetGValue(c) << 8 | GetBValue(c)); };
    const QRgb face = rgb(GetSchemeSysColor(15)), back = rgb(GetSchemeSysColor(12));
    // If the two scheme colours matched, the checks below could not tell the band from the area
    // around the preview.
    ASSERT_NE(face, back);
    // Two frames down the client area's side, the band of the buttons, the rest above it.
    for (int edge : {0, 1})
        EXPECT_EQ(colour(edge, client.Height() / 2), face) << edge;
    // Seven pixels above the quit button and four in from the edge lies the button band.
    EXPECT_EQ(colour(4, quit.top - 7), face);
    // Two pixels left of the quit button, at its middle height.
    EXPECT_EQ(colour(quit.left - 2, quit.CenterPoint().y), face);
    // Seven pixels left of the preview, at its middle height, is the area around the preview, in
    // the back colour.
    EXPECT_EQ(colour(preview.left - 7, preview.CenterPoint().y), back);
}

TEST_F(ContactSheetTest, MarginsStayATenthOfAnInchWithinThePrintableAreaHoweverOftenThePreviewBegins)
{
    // The preview begins printing again after every change; the margins must not grow with it.
    Photographs(4);
    CMainPrintDlog dlg(nullptr, &sheet, &sheet.m_printSettings);
    ASSERT_EQ(uitest::RunModal(
                  dlg,
                  [&] {
                      // Each edit restarts printing for the preview, five times in all, which is
                      // what would let the margins grow.
                      for (const char* rows : {"1", "2", "3", "4", "2"})
                          dlg.SetDlgItemText(IDC_SHEET_ROWS, rows);
                  },
                  IDOK),
              IDOK);
    std::unique_ptr<CPrinterDC> printer = PdfPrinter();
    // Ten pixels at 96 dpi, scaled to the printer's resolution with truncation. For example, at
    // 600 dpi 6000 / 96 gives 62.
    const int x = 10 * printer->GetDeviceCaps(LOGPIXELSX) / 96, y = 10 * printer->GetDeviceCaps(LOGPIXELSY) / 96;
    // A zero result would mean the margin checks compare nothing of substance.
    ASSERT_GT(x, 0);
    EXPECT_EQ(sheet.m_nMarginX, x);
    EXPECT_EQ(sheet.m_nMarginY, y);
    // A real print run begins printing once more, and the margins must still be unchanged
    // afterwards.
    ASSERT_TRUE(sheet.PrintAll(*printer, "sheet"));
    EXPECT_EQ(sheet.m_nMarginX, x);
    EXPECT_EQ(sheet.m_nMarginY, y);
}

TEST_F(ContactSheetTest, TheFontDialogChangesTheCaptionFont)
{
    Photographs(2);
    CMainPrintDlog dlg(nullptr, &sheet, &sheet.m_printSettings);
    uitest::RunModal(dlg, [&] {
        // Queued before OnFont opens the font dialog, so it runs inside that dialog's event loop.
        // If no font dialog is the active modal widget, it does nothing and the height check below
        // fails.
        QTimer::singleShot(0, [] {
            auto* fonts = qobject_cast<QFontDialog*>(QApplication::activeModalWidget());
            if (!fonts)
                return;
            QFont f = fonts->currentFont();
            f.setPointSize(20);
            fonts->setCurrentFont(f);
            fonts->accept();
        });
        dlg.OnFont();
    });
    // 20 points at 96 dpi.
    EXPECT_EQ(sheet.m_printSettings.font.lfHeight, -27);
}

TEST_F(ContactSheetTest, TwelvePhotographsPrintedToPdfEachShowInTheirCell)
{
    Photographs(12);
    sheet.m_printSettings.rows = 4;
    sheet.m_printSettings.columns = 3;
    CPrinterDC printer(g_pdfPath);
    ASSERT_TRUE(sheet.PrintAll(printer, "Contact Sheet"));
    // Four rows by three columns hold all twelve photographs on one page.
    EXPECT_EQ(sheet.m_nPageCount, 1);
    // The rendered PDF page includes the unprintable edge, while sheet coordinates start at the
    // printable area, so this offset is added before scaling.
    const POINT offset{printer.GetDeviceCaps(PHYSICALOFFSETX), printer.GetDeviceCaps(PHYSICALOFFSETY)};
    const int printerDpi = printer.GetDeviceCaps(LOGPIXELSX);
    constexpr int kDpi = 60;
    // The skip comes after PrintAll, so printing itself is still checked when pdftoppm is absent.
    QR_SKIP_WITHOUT_PROGRAM("pdftoppm");
    const std::vector<QImage> pages = uitest::RenderPdf(g_pdfPath, kDpi);
    ASSERT_EQ(pages.size(), 1u);
    const QImage& page = pages.front();

    // Each cell's upper part (where its picture sits above the caption) shows its colour.
    CRect area(0, 0, sheet.m_pageSize.cx, sheet.m_pageSize.cy);
    area.DeflateRect(sheet.m_nMarginX, sheet.m_nMarginY);
    CFont probe;
    for (int i = 0; i < 12; ++i) {
        const CRect cell = sheet.CellRect(area, i);
        // Device units are scaled to the 60 dpi render. For example, at 600 dpi, 1200 units become
        // pixel 120.
        const int x = (cell.CenterPoint().x + offset.x) * kDpi / printerDpi;
        // Thirty-five percent down the cell is above the caption, inside the picture.
        const int y = (cell.top + cell.Height() * 35 / 100 + offset.y) * kDpi / printerDpi;
        EXPECT_TRUE(Near(page.pixel(x, y), kColours[i]))
            << "cell " << i << " shows " << std::hex << page.pixel(x, y);
    }
    // Between the cells the paper stays white.
    const CRect first = sheet.CellRect(area, 0), second = sheet.CellRect(area, 1);
    // Midway between the first cell's right edge and the second cell's left edge, at the first
    // cell's middle height.
    const int gapX = ((first.right + second.left) / 2 + offset.x) * kDpi / printerDpi;
    EXPECT_GT(qGray(page.pixel(gapX, (first.CenterPoint().y + offset.y) * kDpi / printerDpi)), 240);
}

TEST_F(ContactSheetTest, TheLastPageDrawsOnlyTheItemsLeft)
{
    Photographs(10);
    // A white page image; the checks below read its pixels to see what was drawn.
    QImage image(850, 1100, QImage::Format_RGB32);
    image.fill(Qt::white);
    CDC dc(&image);
    // BeginPrinting sets the page count, page size and margins that the cell geometry below relies
    // on. Ten items at the default grid give two pages.
    sheet.BeginPrinting(&dc);
    ASSERT_EQ(sheet.m_nPageCount, 2);
    const CRect page(0, 0, sheet.m_pageSize.cx, sheet.m_pageSize.cy);
    sheet.DrawPage(&dc, 2, page);
    // Drawing ends here, before any pixel is read.
    dc.DeleteDC();
    CRect area(page);
    area.DeflateRect(sheet.m_nMarginX, sheet.m_nMarginY);
    // The foot keeps the page number's band: the cells sit above it.
    area.bottom -= 40;
    auto middle = [&](int n) {
        const CRect cell = sheet.CellRect(area, n);
        return image.pixel(cell.CenterPoint().x, cell.top + cell.Height() * 35 / 100);
    };
    // Page 2 holds only the tenth photograph, in its first cell.
    EXPECT_TRUE(Near(middle(0), kColours[9])) << std::hex << middle(0);
    // The eight remaining cells must stay white, showing that nothing was drawn for items beyond
    // the end.
    for (int n = 1; n < 9; ++n)
        EXPECT_GT(qGray(middle(n)), 240) << n;
}

} // namespace
