// Renaming a picture with its voice note and camera thumbnail, and Rename All's names.
#include "browser/file_item.h"
#include "browser/file_rename.h"
#include "browser_fixture.h"
#include "support/child_part.h"
#include "support/kill_part_way.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>

namespace fs = std::filesystem;

namespace {

class RenameTest : public qrtest::BrowserTest {
protected:
    // Files of the names in the pictures folder; the first is the store's item 0.
    void Make(std::initializer_list<const char*> names)
    {
        for (const char* n : names)
            std::ofstream(Pic(n)) << n;
        AppendFileItem(Pic(*names.begin()));
    }
    bool Has(const std::string& name) const { return fs::exists(Pics() / name); }
    std::string error;
};

// Rename All in a child part, in a store of the child's own: the pictures
// P000.JPG.. of the folder given, as many as given, named TRIP0001...
class RenameAllChild : public RenameTest {
public:
    using RenameTest::SetUp;
    using RenameTest::TearDown;
    void TestBody() override {}
    int Run(const std::string& folder, int pictures)
    {
        for (int i = 0; i < pictures; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "P%03d.JPG", i);
            AppendFileItem(folder + "/" + name);
        }
        std::string failed;
        int code = 0;
        for (int i = 0; i < pictures && code == 0; ++i)
            if (!RenameItem(i, MakeSerialName(i, "TRIP", "0001"), failed))
                code = 1;
        if (code)
            std::fprintf(stderr, "rename failed: %s\n", failed.c_str());
        return code;
    }
};

// The folder, how many pictures.
QR_CHILD_PART(RenameAll)
{
    if (args.size() != 2)
        return 2;
    return qrtest::InFixture<RenameAllChild>(
        [&](RenameAllChild& child) { return child.Run(args[0], std::stoi(args[1])); });
}

TEST(SerialNames, KeepTheNumbersWidthAndGrowPastIt)
{
    EXPECT_EQ(MakeSerialName(0, "Trip", "0098"), "Trip0098");
    EXPECT_EQ(MakeSerialName(1, "Trip", "0098"), "Trip0099");
    EXPECT_EQ(MakeSerialName(2, "Trip", "0098"), "Trip0100");
    EXPECT_EQ(MakeSerialName(1, "A", "99"), "A100");
    EXPECT_EQ(MakeSerialName(3, "B", ""), "B3");
    std::string name, number;
    ProposeSerialName("/p/DSC01234.JPG", name, number);
    EXPECT_EQ(name, "DSC");
    EXPECT_EQ(number, "01234");
    ProposeSerialName("/p/ABCDEFGHIJKLM.JPG", name, number);
    EXPECT_EQ(name, "ABCDEFGHIJ");
    EXPECT_EQ(number, "");
    ProposeSerialName("/p/IMG123456.JPG", name, number);
    EXPECT_EQ(name, "IMG1");
    EXPECT_EQ(number, "23456");
}

TEST_F(RenameTest, APictureTakesItsVoiceNoteAlong)
{
    Make({"IMG1.JPG", "IMG1.WAV"});
    ASSERT_TRUE(RenameItem(0, "Holiday\n2026/12/11", error)) << error;
    EXPECT_TRUE(Has("Holiday.JPG"));
    EXPECT_TRUE(Has("Holiday.WAV"));
    EXPECT_FALSE(Has("IMG1.JPG"));
    EXPECT_FALSE(Has("IMG1.WAV"));
    EXPECT_EQ(GetFileItem(0)->GetPath(), Pic("Holiday.JPG"));
}

TEST_F(RenameTest, ATypedExtensionOfAnotherKindBecomesPartOfTheName)
{
    Make({"IMG1.TIF", "IMG1.WAV", "IMG1.THM"});
    ASSERT_TRUE(RenameItem(0, "Holiday.jpg", error)) << error;
    EXPECT_TRUE(Has("Holiday.jpg.TIF"));
    EXPECT_TRUE(Has("Holiday.jpg.WAV"));
    EXPECT_TRUE(Has("Holiday.jpg.THM"));
    EXPECT_EQ(GetFileItem(0)->GetPath(), Pic("Holiday.jpg.TIF"));
}

TEST_F(RenameTest, RefusalsTouchNoFile)
{
    Make({"a.jpg", "a.WAV", "b.WAV"});
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"b", "A file with the same name already exists. Overwrite?"}, // the voice note's new name is taken
        {"x/y", nullptr},                                             // no name holds a '/'
        {"..", nullptr},
        {".jpg", "A file name needs a name before its extension."},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(RenameItem(0, c.text, error)) << c.text;
        if (c.error)
            EXPECT_EQ(error, c.error);
        else
            EXPECT_EQ(error, "A name cannot contain \"/\", nor be \".\" or \"..\".");
        EXPECT_TRUE(Has("a.jpg"));
        EXPECT_TRUE(Has("a.WAV"));
        EXPECT_EQ(GetFileItem(0)->GetPath(), Pic("a.jpg"));
    }
    // The same name in other letters is another name here: renamed, voice note too.
    EXPECT_TRUE(RenameItem(0, "A.JPG", error)) << error;
    EXPECT_TRUE(Has("A.JPG"));
    EXPECT_TRUE(Has("A.WAV"));
    EXPECT_FALSE(Has("a.jpg"));
    EXPECT_EQ(GetFileItem(0)->GetPath(), Pic("A.JPG"));
    // The very same name: nothing to do.
    EXPECT_TRUE(RenameItem(0, "A.JPG", error));
    EXPECT_TRUE(Has("A.JPG"));
}

// Any name a file can have is taken, quotes and all, as Save As writes them.
TEST_F(RenameTest, NamesWithQuotesAndPunctuationAreTaken)
{
    Make({"a.jpg", "a.WAV"});
    std::string now = "a";
    for (const char* name : {"it's \"best\"", "a:b?*<>|,;\\ c", "\xE6\x97\xA5\xE6\x9C\xAC"}) {
        ASSERT_TRUE(RenameItem(0, name, error)) << name << ": " << error;
        EXPECT_TRUE(Has(std::string(name) + ".jpg")) << name;
        EXPECT_TRUE(Has(std::string(name) + ".WAV")) << name;
        EXPECT_FALSE(Has(now + ".jpg")) << name;
        now = name;
    }
}

TEST_F(RenameTest, ARenameThatFailsPartWayPutsBackWhatItDid)
{
    Make({"IMG1.TIF", "IMG1.WAV", "IMG1.THM"});
    // The thumbnail's new name turns out taken when its turn comes: a link to
    // nothing, which the check before does not see as a file.
    fs::create_symlink(Pics() / "gone", Pics() / "Trip.THM");
    EXPECT_FALSE(RenameItem(0, "Trip", error));
    EXPECT_FALSE(error.empty());
    for (const char* name : {"IMG1.TIF", "IMG1.WAV", "IMG1.THM"})
        EXPECT_TRUE(Has(name)) << name;
    EXPECT_FALSE(Has("Trip.TIF"));
    EXPECT_FALSE(Has("Trip.WAV"));
    EXPECT_TRUE(fs::is_symlink(Pics() / "Trip.THM"));
    EXPECT_EQ(GetFileItem(0)->GetPath(), Pic("IMG1.TIF"));
}

// Rename All over two hundred pictures, half with a voice note, killed at
// random moments: every file is there once, whole, under its old name or its
// new one, nothing else is in the folder, and at most the picture in hand at
// the kill is parted from its note.
TEST_F(RenameTest, RenameAllKilledAtRandomMomentsLosesNothing)
{
    constexpr int kPictures = 200;
    std::map<std::string, std::string> files; // old name -> contents
    for (int i = 0; i < kPictures; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "P%03d", i);
        files[std::string(name) + ".JPG"] = std::string(name) + " picture";
        if (i % 2 == 0)
            files[std::string(name) + ".WAV"] = std::string(name) + " note";
    }
    auto newName = [](const std::string& old) {
        return MakeSerialName(std::stoi(old.substr(1, 3)), "TRIP", "0001") + old.substr(4);
    };
    auto read = [&](const std::string& name) {
        std::ifstream in(Pic(name));
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::mt19937 random(::testing::UnitTest::GetInstance()->random_seed());
    // Renames are quick on a fast machine: a batch that ends before its kill
    // is checked all the same and run again.
    qrtest::UntilKilledMidWork([&] {
        for (const std::string& name : qrtest::FolderNames(Pics()))
            fs::remove(Pics() / name);
        for (const auto& [name, text] : files)
            std::ofstream(Pic(name)) << text;
        // In the first half of the batch, where most rounds are killed mid-work.
        const size_t at = random() % (kPictures / 2);
        SCOPED_TRACE("killed after " + std::to_string(at) + " renamed files");
        const bool killed = qrtest::KillPartWay(
            "RenameAll", {Pics().string(), std::to_string(kPictures)}, std::to_string(at) + " renamed files",
            [&] {
                size_t renamed = 0;
                for (const std::string& name : qrtest::FolderNames(Pics()))
                    renamed += name.starts_with("TRIP");
                return renamed >= at;
            },
            random);
        size_t expected = 0;
        int parted = 0;
        for (const auto& [name, text] : files) {
            const bool old = Has(name.c_str()), renamed = Has(newName(name).c_str());
            EXPECT_NE(old, renamed) << name;
            EXPECT_EQ(read(renamed ? newName(name) : name), text) << name;
            expected += 1;
            if (name.ends_with(".JPG") && files.count(name.substr(0, 4) + ".WAV"))
                parted += Has(name.substr(0, 4).append(".WAV").c_str()) != old;
        }
        EXPECT_LE(parted, 1);
        EXPECT_EQ(qrtest::FolderNames(Pics()).size(), expected) << "a file left beside the pictures";
        return killed;
    });
}

TEST_F(RenameTest, RenameAllTakesEachPicturesCompanionsAsTheFolderIsThen)
{
    // Two pictures share a name in other letters and one voice note: the
    // first takes it, the second finds it gone; names in other letters count
    // only when they are the only ones.
    for (const char* n : {"IMG_1.JPG", "img_1.wav", "Img_1.tif", "IMG_1.THM", "IMG_2.jpg", "IMG_2.WAV", "IMG_2.wav"})
        std::ofstream(Pic(n)) << n;
    for (const char* n : {"IMG_1.JPG", "Img_1.tif", "IMG_2.jpg"})
        AppendFileItem(Pic(n));
    ASSERT_TRUE(RenameItems({0, 1, 2}, "Trip", "0001", error)) << error;
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(Pics()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"Trip0001.JPG", "Trip0001.wav", "Trip0002.tif", "Trip0002.THM",
                                            "Trip0003.jpg", "Trip0003.WAV", "Trip0003.wav"}));
    EXPECT_EQ(GetFileItem(1)->GetPath(), Pic("Trip0002.tif"));
    // A name taken stops the run where it is.
    std::ofstream(Pic("Next0002.tif")) << "taken";
    EXPECT_FALSE(RenameItems({0, 1, 2}, "Next", "0001", error));
    EXPECT_TRUE(Has("Next0001.JPG"));
    EXPECT_TRUE(Has("Trip0002.tif"));
    EXPECT_TRUE(Has("Trip0003.jpg"));
}

} // namespace
