// A program's start as the first copy: where its single-instance lock and
// server go, and what the user is told when a later start could not reach it.
#include "ui/app_shared.h"
#include "platform/framework/message_box.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <sys/un.h>

namespace fs = std::filesystem;

namespace {

const char* const kName = "Test.Start";

const char* const kRunsAlone = "\nThis copy runs on its own: a later start opens another copy.";

TEST(InstanceStart, TheUserIsToldWhyACopyRunsOnItsOwn)
{
    // A private folder whose socket path is longer than a socket address holds.
    auto deepFolder = [](const fs::path& base) {
        const size_t socketPath = sizeof(sockaddr_un{}.sun_path) + 40;
        const fs::path deep = base / std::string(socketPath - base.string().size() - 2 - std::strlen(kName) - 7, 'd');
        fs::create_directory(deep);
        fs::permissions(deep, fs::perms::owner_all, fs::perm_options::replace);
        return deep;
    };
    struct Row {
        const char* what;
        std::function<fs::path(const fs::path&)> runtime; // the folder, made under the test's own
        std::string box;                                   // with %s for the folder; empty: none
        bool served;
    } rows[] = {
        {"missing", [](const fs::path& base) { return base / "gone"; },
         std::string("The folder \"%s\" does not exist, so Quiram Relayo cannot keep its single-instance lock there.") +
             kRunsAlone,
         false},
        {"open to others",
         [](const fs::path& base) {
             fs::create_directory(base / "open");
             fs::permissions(base / "open", fs::perms::all, fs::perm_options::replace);
             return base / "open";
         },
         std::string("The folder \"%s\" can be reached by other users, so Quiram Relayo does not keep its "
                     "single-instance lock there.") +
             kRunsAlone,
         false},
        // Named for what it is, a link, even when it leads to a private folder of ours.
        {"symbolic link",
         [](const fs::path& base) {
             fs::create_directory(base / "real");
             fs::permissions(base / "real", fs::perms::owner_all, fs::perm_options::replace);
             fs::create_directory_symlink(base / "real", base / "link");
             return base / "link";
         },
         std::string("The folder \"%s\" is a symbolic link, so Quiram Relayo does not keep its single-instance lock "
                     "there: the folder it leads to could be another user's.") +
             kRunsAlone,
         false},
        // Something other than a folder where the folder should be: named for what it is.
        {"regular file",
         [](const fs::path& base) {
             qrtest::WriteBytes(base / "file", {'x'});
             return base / "file";
         },
         std::string("\"%s\" is a file, not a folder, so Quiram Relayo cannot keep its single-instance lock there.") +
             kRunsAlone,
         false},
        {"named pipe",
         [](const fs::path& base) {
             EXPECT_EQ(::mkfifo((base / "fifo").c_str(), 0600), 0);
             return base / "fifo";
         },
         std::string("\"%s\" is a named pipe (FIFO), not a folder, so Quiram Relayo cannot keep its single-instance "
                     "lock there.") +
             kRunsAlone,
         false},
        // Something else in the socket's place: no server can listen there.
        {"socket path taken",
         [](const fs::path& base) {
             fs::create_directory(base / "taken");
             fs::permissions(base / "taken", fs::perms::owner_all, fs::perm_options::replace);
             fs::create_directory(base / "taken" / (std::string(kName) + ".socket"));
             return base / "taken";
         },
         std::string("Quiram Relayo cannot make its single-instance socket in the folder \"%s\".") + kRunsAlone, false},
        {"deeper than a socket address", deepFolder, "", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        qrtest::TempDir dir;
        const fs::path runtime = r.runtime(dir.path());
        qrtest::EnvVar env("XDG_RUNTIME_DIR", runtime.c_str());
        std::vector<std::string> boxes;
        MessageBoxHandler previous = SetMessageBoxHandler([&](const std::string& text, UINT, UINT) {
            boxes.push_back(text);
            return IDOK;
        });
        std::unique_ptr<CInstanceServer> server;
        if (CheckInstanceRuntimeFolder()) {
            auto lock = CInstanceLock::Acquire(kName, 0);
            ASSERT_NE(lock, nullptr);
            server = ServeLaterStarts(lock);
            // A lock that nobody can reach is let go, so that later starts
            // run on their own instead of calling a copy that cannot answer.
            EXPECT_EQ(lock != nullptr, r.served);
            EXPECT_EQ(CInstanceLock::Acquire(kName, 0) != nullptr, !r.served);
        }
        SetMessageBoxHandler(previous);
        EXPECT_EQ(server != nullptr, r.served);
        if (r.box.empty()) {
            EXPECT_TRUE(boxes.empty());
        } else {
            std::string expected = r.box;
            expected.replace(expected.find("%s"), 2, runtime.string());
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0], expected);
        }
    }
}

} // namespace
