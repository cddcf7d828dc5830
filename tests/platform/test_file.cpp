#include "platform/exceptions.h"
#include "platform/file.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

// A path opened for reading is one the program did not make (settings,
// pictures, messages, sounds, profiles, cache files): anything but a regular
// file there is refused at once, never waited on, and a file reads as before.
TEST(FileOpen, ReadingTakesOnlyARegularFileAndNeverWaits)
{
    struct Row {
        const char* what;
        std::function<void(const fs::path&)> make;
        bool opens;
        int error; // when refused
    };
    const Row rows[] = {
        {"file", [](const fs::path& p) { qrtest::WriteBytes(p, {'a', 'b', 'c'}); }, true, 0},
        {"pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false, ENXIO},
        {"socket",
         [](const fs::path& p) { qrtest::MakeSocketFile(p); },
         false, ENXIO},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }, false, EISDIR},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        qrtest::TempDir dir;
        const fs::path path = dir / "picture.jpg";
        r.make(path);
        CFile file;
        CFileException error;
        ASSERT_EQ(file.Open(path.string(), CFile::modeRead, &error), r.opens);
        if (!r.opens) {
            EXPECT_EQ(error.m_lOsError, r.error);
            continue;
        }
        char bytes[4] = {};
        EXPECT_EQ(file.Read(bytes, sizeof bytes), 3u);
        EXPECT_STREQ(bytes, "abc");
    }
}
