#include "platform/framework/event_application.h"
#include "support/child_part.h"
#include "support/small_file_system.h"
#include "support/test_support.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Each test's stuck bound counts from its own start.
struct StuckClock : ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { qrtest::StartStuckClock(); }
};

} // namespace

int main(int argc, char** argv)
{
    // Test programs also run outside ctest (discovery, by hand): never open a display.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qrtest::SetProgramBoundsToStuckLimit();
    // A child part a test started: its file system before anything else.
    const qrtest::ChildPartCall part = qrtest::ChildPartAsked(argc, argv);
    if (!part.name.empty() && !qrtest::MountForChildPart(part))
        return qrtest::kNoMountNamespace;
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new StuckClock);
    CEventApplication app(argc, argv);
    // Text is measured and drawn in a face shipped with the tests, whatever
    // fonts the machine has: it is the default, and tests name it where they
    // choose a face.
    const QString font = QString::fromStdString(qrtest::DataPath("fonts/quiram-test-sans.ttf").string());
    if (QFontDatabase::addApplicationFont(font) < 0) {
        std::fprintf(stderr, "the test font %s could not be loaded\n", qPrintable(font));
        return 1;
    }
    QApplication::setFont(QFont(QString::fromUtf8(qrtest::kTestFace)));
    if (!part.name.empty())
        return qrtest::RunChildPart(part);
    // The temporary folders of this run and of every child part it starts
    // stand in one of its own, which goes at the end: a child killed part
    // way (as the tests of kills do) leaves its folders there. Any user may
    // make one there, as /tmp lets them (a child that gave up root).
    std::string scratch = (std::filesystem::temp_directory_path() / "qrtest-run-XXXXXX").string();
    if (!mkdtemp(scratch.data())) {
        std::perror("the test run's temporary folder");
        return 1;
    }
    std::error_code ec;
    std::filesystem::permissions(scratch, std::filesystem::perms::all | std::filesystem::perms::sticky_bit, ec);
    if (ec)
        std::fprintf(stderr, "the test run's temporary folder: %s\n", ec.message().c_str());
    setenv("TMPDIR", scratch.c_str(), 1);
    const int result = RUN_ALL_TESTS();
    std::filesystem::remove_all(scratch, ec);
    return result;
}
