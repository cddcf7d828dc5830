// What a user waits for beyond the work, in the program as it runs: the main
// program started whole (its browser frame, its templates, its save dialog
// as it installs it) in an offscreen window, over a temporary home.
// - Resize All of a batch of 12-megapixel camera photographs (as many as
//   QR_BENCH_FILES, at most 20) to 1920 pixels wide, chosen in the browser
//   and run by its command, the size and folder dialogs answered at once,
//   every picture loaded and saved behind its progress dialogs: its wall time
//   beside its CPU time (wall_vs_cpu, target at most 1.25 on one core: a
//   batch takes as long as its work, not its work and the dialogs' polls).
// - A 3840 x 2560 photograph opened in the message editor from the browser,
//   to the first paint of its picture, beside libjpeg decoding the same file
//   into pages never touched before plus that paint (vs_decode_and_paint,
//   target at most 2).
// QR_BENCH_KEEP names a folder that receives the batch's copies of the last
// run, so that two builds' copies can be compared byte for byte.
#include "bench/bench_photos.h"
#include "bench/browser_store.h"
#include "bench/libjpeg_direct.h"
#include "app/program_parts.h"
#include "app/zun_app.h"
#include "browser/file_item_store.h"
#include "browser/gallery_ctrl.h"
#include "browser/image_size_dlog.h"
#include "browser/tree_pane.h"
#include "browser/zun_main_frame.h"
#include "browser/zun_main_view.h"
#include "imaging/image_ctrl.h"
#include "message/ano_doc_template.h"
#include "ui/export_folder_dlog.h"
#include "ui/progress_dlog.h"
#include "platform/registry.h"
#include "tests/support/events_until.h"
#include "tests/support/shell_places.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using qrbench::CpuSeconds;
using qrbench::WriteAll;

constexpr int kResizeWidth = 1920;
constexpr int kOpenWidth = 3840, kOpenHeight = 2560;

double WallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs the event loop until cond holds; false after a minute without it.
template <class F> bool WaitFor(F cond) { return uitest::EventsUntil(QDeadlineTimer(60000), cond); }

// The program started as a user starts it, in a home, settings, cache and
// runtime folder of its own.
struct Program {
    fs::path root;
    fs::path home;
    std::unique_ptr<CRegistryStore> registry;
    std::unique_ptr<qrtest::ScopedShellPlaces> places;
    std::unique_ptr<CZunApp> app;
    std::string told;

    Program()
    {
        std::string pattern = "/tmp/qrwait-XXXXXX";
        root = mkdtemp(pattern.data());
        home = root / "home";
        for (const char* d : {"rt", "reg", "cache", "home/Pictures"})
            fs::create_directories(root / d);
        fs::permissions(root / "rt", fs::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", (root / "rt").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        registry = std::make_unique<CRegistryStore>(root / "reg", root / "reg");
        SetRegistryStore(registry.get());
        const fs::path exe = fs::read_symlink("/proc/self/exe");
        const std::string bin = (exe.parent_path().parent_path() / "bin").string() + "/";
        registry->SetValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quiram\\7321", "HomePath", REG_SZ, bin.c_str(),
                           bin.size() + 1);
        places = std::make_unique<qrtest::ScopedShellPlaces>(home.string());
        app = std::make_unique<CZunApp>(MakeProgramParts());
        app->SetArguments({"-Embedding"});
        // A question is answered as a user in a hurry does: yes to replacing,
        // no to keeping an unsaved message.
        app->m_showMessageBox = [this](const std::string& text, UINT type) {
            told = text;
            return (type & 0xF) == MB_YESNOCANCEL || (type & 0xF) == MB_YESNO ? IDNO : IDOK;
        };
        started = app->InitInstance() && Frame();
    }
    ~Program()
    {
        CDialog::SetModalObserver(nullptr);
        if (app) {
            app->CloseAllDocuments(FALSE);
            app->ExitInstance();
            app.reset();
        }
        places.reset();
        SetRegistryStore(nullptr);
        registry.reset();
        fs::remove_all(root);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    CZunMainFrame* Frame() const { return dynamic_cast<CZunMainFrame*>(app->m_pMainWnd); }
    CZunMainView* View() const { return Frame()->GetView(); }

    // The folder chosen in the tree with every thumbnail made, so that the
    // loader thread is idle while the figures are taken.
    bool Browse(const fs::path& folder, int count)
    {
        View()->GetTreePane()->SelectFolder(folder.string());
        return WaitFor([&] { return GetFileItemCount() == count && View()->Loader().PendingCount() == 0; });
    }

    bool started = false;
};

Program* g_program = nullptr;

// ---- Resize All through its dialogs

int BatchCount() { return std::min(qrbench::EnvCount("QR_BENCH_FILES", 20), 20); }

fs::path BatchFolder()
{
    const fs::path folder = g_program->home / "Pictures" / "Batch";
    if (!fs::exists(folder))
        qrbench::WriteCameraBatch(folder, BatchCount());
    return folder;
}

void BM_ResizeAllThroughItsDialogs(benchmark::State& state)
{
    const int n = BatchCount();
    if (!g_program->Browse(BatchFolder(), n)) {
        state.SkipWithError("the batch's folder did not load");
        return;
    }
    const fs::path out = g_program->root / "resized";
    int progressDialogs = 0;
    CDialog::SetModalObserver([&](CDialog* d) {
        if (auto* size = dynamic_cast<CImageSizeDlog*>(d)) {
            size->SetDlgItemText(IDC_IMAGE_SIZE_WIDTH, std::to_string(kResizeWidth));
            size->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_IMAGE_SIZE_OK, BN_CLICKED), 0);
        } else if (auto* folder = dynamic_cast<CExportFolderDlog*>(d)) {
            folder->Tree().SelectPath(out.string());
            folder->OnOK();
        } else if (dynamic_cast<CProgressDlog*>(d)) {
            ++progressDialogs;
        }
    });
    double wall = 0, cpu = 0;
    for (auto _ : state) {
        fs::remove_all(out);
        fs::create_directories(out);
        CGalleryCtrl& gallery = *g_program->View()->GetGallery();
        gallery.SelectAll(TRUE);
        g_program->Frame()->m_hWnd->activateWindow();
        gallery.SetFocus();
        QApplication::processEvents();
        progressDialogs = 0;
        const double wallStart = WallSeconds(), cpuStart = CpuSeconds();
        g_program->Frame()->SendMessage(WM_COMMAND, ID_RESIZE_ALL, 0);
        const double wallSpent = WallSeconds() - wallStart, cpuSpent = CpuSeconds() - cpuStart;
        wall += wallSpent;
        cpu += cpuSpent;
        state.SetIterationTime(wallSpent);
        if (std::distance(fs::directory_iterator(out), fs::directory_iterator()) != n) {
            state.SkipWithError(("Resize All did not write every copy: " + g_program->told).c_str());
            break;
        }
    }
    CDialog::SetModalObserver(nullptr);
    if (const char* keep = std::getenv("QR_BENCH_KEEP")) {
        fs::create_directories(keep);
        fs::copy(out, keep, fs::copy_options::overwrite_existing | fs::copy_options::recursive);
    }
    state.counters["pictures"] = double(n);
    state.counters["progress_dialogs"] = double(progressDialogs);
    state.counters["wall_s"] = benchmark::Counter(wall, benchmark::Counter::kAvgIterations);
    state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
    if (cpu > 0)
        state.counters["wall_vs_cpu"] = wall / cpu;
}

// ---- A picture opened in the message editor, to its first paint

fs::path OpenPhoto()
{
    const fs::path file = g_program->home / "Pictures" / "Open" / "DSC_3840.JPG";
    if (!fs::exists(file)) {
        fs::create_directories(file.parent_path());
        WriteAll(file, qrbench::WithApp1(qrbench::MakePhoto(kOpenWidth, kOpenHeight), qrbench::ExifWithThumbnail()));
    }
    return file;
}

// Times the first paint of a picture control: when it begins, when it ends.
class FirstPaint : public QObject {
public:
    double begun = 0, ended = 0;
    bool Seen() const { return ended > 0; }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || begun > 0 || !object->isWidgetType())
            return false;
        // The control paints in its scroll area's viewport.
        QWidget* area = static_cast<QWidget*>(object)->parentWidget();
        const auto* ctrl = area ? dynamic_cast<CImageCtrl*>(CWnd::FromHandlePermanent(area)) : nullptr;
        if (!ctrl || ctrl->Viewport() != object || !ctrl->GetImage())
            return false;
        begun = WallSeconds();
        object->event(event); // the control's own paint
        ended = WallSeconds();
        return true;
    }
};

// libjpeg reading the file into fresh memory: the decode a picture open cannot
// do without. The rows go to pages of their own, never touched before, as the
// program's picture does: a heap block of this size would be the one the last
// run let go, already faulted in, and the machine's cost of first touching
// 30 MB would be left out of the reference.
double LibjpegDecodeSeconds(const fs::path& file)
{
    const double start = WallSeconds();
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t size = qrbench::BgrStride(kOpenWidth) * kOpenHeight;
    void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        return 0;
    int w = 0, h = 0;
    qrbench::DirectDecode(bytes.data(), bytes.size(), static_cast<uint8_t*>(pages), 1, &w, &h);
    benchmark::DoNotOptimize(pages);
    const double spent = WallSeconds() - start;
    munmap(pages, size);
    return spent;
}

void BM_PictureOpenToFirstPaint(benchmark::State& state)
{
    const fs::path photo = OpenPhoto();
    if (!g_program->Browse(photo.parent_path(), 1)) {
        state.SkipWithError("the photograph's folder did not load");
        return;
    }
    double open = 0, reference = 0;
    for (auto _ : state) {
        const double decode = LibjpegDecodeSeconds(photo);
        FirstPaint paint;
        qApp->installEventFilter(&paint);
        const double start = WallSeconds();
        const BOOL opened = g_program->Frame()->OpenInEditor(photo.string(), FALSE);
        const bool painted = opened && WaitFor([&] { return paint.Seen(); });
        qApp->removeEventFilter(&paint);
        if (!painted) {
            state.SkipWithError(("the picture was not opened and painted: " + g_program->told).c_str());
            return;
        }
        const double spent = paint.ended - start;
        open += spent;
        reference += decode + (paint.ended - paint.begun);
        state.SetIterationTime(spent);
        // Closed unsaved, as a user closes a picture only looked at.
        CFrameWnd* editor = g_program->app->GetMessageTemplate()->GetFrame();
        if (!editor) {
            state.SkipWithError("no editor window");
            return;
        }
        QCloseEvent close;
        QApplication::sendEvent(editor->m_hWnd->window(), &close);
        if (!WaitFor([] { return g_program->app->GetMessageTemplate()->GetDocument() == nullptr; })) {
            state.SkipWithError("the editor did not close");
            return;
        }
    }
    state.counters["open_to_paint_s"] = benchmark::Counter(open, benchmark::Counter::kAvgIterations);
    state.counters["decode_and_paint_s"] = benchmark::Counter(reference, benchmark::Counter::kAvgIterations);
    if (reference > 0)
        state.counters["vs_decode_and_paint"] = open / reference;
}

} // namespace

BENCHMARK(BM_ResizeAllThroughItsDialogs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_PictureOpenToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication qt(argc, argv);
    benchmark::Initialize(&argc, argv);
    Program program;
    if (!program.started) {
        std::fprintf(stderr, "the program did not start: %s\n", program.told.c_str());
        return 1;
    }
    g_program = &program;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_program = nullptr;
    return 0;
}
