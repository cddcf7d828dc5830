/*
 * Tests the pelkor colour library by converting pixels between built-in and supplied profiles and
 * comparing each result with what LittleCMS makes directly from the same profile bytes. Most tests
 * hold a Started guard, because conversions and profile queries report kNotStarted before Start.
 * Profiles are fetched by asking for a size, then for exactly that many bytes. Other cases cover
 * banded conversion with progress reports and cancelling, the inputs Transform refuses while
 * leaving pixels untouched, profile lookup from files, and the texts made for photo tag values.
 */
#include "platform/colour/colour_library.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <lcms2.h>

#include <cstring>
#include <vector>

namespace {

// Holds the library open for one scope. Start must report kOk, and End runs on leaving, even when
// an ASSERT returns early from the test.
struct Started {
    Started() { EXPECT_EQ(pelkor::Start(), pelkor::kOk); }
    ~Started() { pelkor::End(); }
};

// Fetches a profile's bytes in two calls: the size first, then the data into a buffer of exactly
// that size. An empty vector means the size query failed, which the first test asserts against.
std::vector<uint8_t> ProfileOf(int space, const char* path = nullptr)
{
    uint32_t size = 0;
    if (pelkor::GetProfileSize(space, path, size) != pelkor::kOk)
        return {};
    std::vector<uint8_t> bytes(size);
    EXPECT_EQ(pelkor::GetProfileData(space, path, bytes.data(), size), pelkor::kOk);
    return bytes;
}

// Fills every descriptor field these tests set. As the tests use them, sampleCode 0 carries 8-bit
// and 4 carries 16-bit samples, orderFlag 0 is red-green-blue and 1 is blue-green-red, and stride
// is the byte distance from one row's start to the next.
pelkor::ImageDescriptor Describe(void* pixels, int sampleCode, int orderFlag, int width, int height, int64_t stride)
{
    pelkor::ImageDescriptor d;
    d.pixels = pixels;
    d.sampleCode = sampleCode;
    d.orderFlag = orderFlag;
    d.width = width;
    d.height = height;
    d.stride = stride;
    return d;
}

// What LittleCMS itself makes of the same pixels between the same profiles.
template <typename T>
std::vector<T> Reference(const std::vector<T>& in, cmsUInt32Number format, const std::vector<uint8_t>& from,
                         const std::vector<uint8_t>& to, size_t pixels)
{
    cmsHPROFILE a = cmsOpenProfileFromMem(from.data(), static_cast<cmsUInt32Number>(from.size()));
    cmsHPROFILE b = cmsOpenProfileFromMem(to.data(), static_cast<cmsUInt32Number>(to.size()));
    // Input and output share one format, so out can be sized from in. Both Transform results below
    // must equal this output byte for byte.
    cmsHTRANSFORM t = cmsCreateTransform(a, format, b, format, INTENT_PERCEPTUAL, 0);
    std::vector<T> out(in.size());
    cmsDoTransform(t, in.data(), out.data(), static_cast<cmsUInt32Number>(pixels));
    cmsDeleteTransform(t);
    cmsCloseProfile(a);
    cmsCloseProfile(b);
    return out;
}

// Records each progress report. stopAfter is the report count at which LogProgress asks to stop;
// its default of 2^30 is never reached here.
struct ProgressLog {
    std::vector<int> done;
    int stopAfter = 1 << 30;
};

// Progress callback whose user value carries a ProgressLog pointer cast to intptr_t. A nonzero
// return asks Transform to stop, which it then reports as kCancelled.
int LogProgress(int done, int total, intptr_t user)
{
    auto* log = reinterpret_cast<ProgressLog*>(user);
    EXPECT_EQ(total, 100);
    log->done.push_back(done);
    // With stopAfter 1, the first report already returns 1, so only one band runs.
    return static_cast<int>(log->done.size()) >= log->stopAfter;
}

} // namespace

TEST(ColourLibrary, KnownColoursIntoTheWideGamutSpace)
{
    Started lib;
    const auto srgb = ProfileOf(pelkor::kSpaceSrgb);
    const auto wide = ProfileOf(pelkor::kSpaceAdobeRgb);
    ASSERT_FALSE(srgb.empty());
    ASSERT_FALSE(wide.empty());

    // Red, green, blue, white, grey, black in red-green-blue order; the
    // expected values are the published ones for these primaries.
    const std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 128, 128, 128, 0, 0, 0};
    // One row per pixel, in red-green-blue order. These are checked within 3 levels, after the
    // exact comparison with LittleCMS.
    const int expected[6][3] = {{219, 0, 0}, {142, 255, 60}, {0, 0, 250}, {255, 255, 255}, {130, 130, 130}, {0, 0, 0}};

    struct Row {
        int sampleCode;
        int orderFlag;
        cmsUInt32Number format;
    };
    // The same colours run once as red-green-blue and once as blue-green-red, each compared with
    // the LittleCMS format of the same layout.
    for (const Row& row : {Row{0, 0, TYPE_RGB_8}, Row{0, 1, TYPE_BGR_8}}) {
        std::vector<uint8_t> pixels = rgb;
        // For the blue-green-red row, swapping bytes 0 and 2 of each pixel keeps the same colours
        // in that order, so red becomes 0,0,255.
        if (row.orderFlag)
            for (size_t i = 0; i < pixels.size(); i += 3)
                std::swap(pixels[i], pixels[i + 2]);
        const auto reference = Reference(pixels, row.format, srgb, wide, 6);
        pelkor::ColourSpaces spaces;
        spaces.source = pelkor::kSpaceSrgb;
        spaces.destination = pelkor::kSpaceAdobeRgb;
        // Six 3-byte pixels in one row give a stride of 6*3 = 18. The conversion overwrites pixels
        // in place.
        ASSERT_EQ(pelkor::Transform(pelkor::Intent::Input, Describe(pixels.data(), row.sampleCode, row.orderFlag, 6, 1, 18),
                                    spaces, nullptr, 0),
                  pelkor::kOk);
        // Exact equality: the library must match LittleCMS to the byte, not just within the
        // tolerance below.
        EXPECT_EQ(pixels, reference);
        for (int p = 0; p < 6; ++p)
            for (int c = 0; c < 3; ++c) {
                // Expected values are in red-green-blue order, so in the swapped layout channel c
                // sits at byte 2 - c. For example, red's expected 219 is read from byte 2 of pixel
                // 0.
                const int channel = row.orderFlag ? 2 - c : c;
                EXPECT_NEAR(pixels[p * 3 + channel], expected[p][c], 3) << "pixel " << p << " channel " << c;
            }
    }

    // 16-bit samples, and the way back from the wide space as profile bytes.
    std::vector<uint16_t> deep = {65535, 0, 0, 1000, 40000, 20000, 65535, 65535, 65535};
    // Three pixels of three 2-byte samples make 3*3*2 = 18 bytes, the stride passed below.
    // sampleCode 4 marks these 16-bit samples.
    const auto reference = Reference(deep, TYPE_RGB_16, wide, srgb, 3);
    pelkor::ColourSpaces back;
    // kSpaceProfile takes the source from the bytes given, here the wide-gamut profile fetched
    // above, so this converts back into sRGB.
    back.source = pelkor::kSpaceProfile;
    back.sourceProfile = wide.data();
    back.sourceProfileSize = static_cast<uint32_t>(wide.size());
    back.destination = pelkor::kSpaceSrgb;
    ASSERT_EQ(pelkor::Transform(pelkor::Intent::Display, Describe(deep.data(), 4, 0, 3, 1, 18), back, nullptr, 0),
              pelkor::kOk);
    EXPECT_EQ(deep, reference);
}

TEST(ColourLibrary, BandsReportProgressAndStopBetweenThem)
{
    Started lib;
    // Three bands of 512 rows; a row's padding must survive.
    const int width = 2048;
    // height is three times the rows one band holds (kBandPixels / width), so the image splits
    // into exactly three bands.
    const int height = 3 * static_cast<int>(pelkor::kBandPixels / width);
    // The 4 bytes after each row's 2048*3 pixel bytes are padding that Transform must leave alone.
    const int64_t stride = width * 3 + 4;
    std::vector<uint8_t> pixels(static_cast<size_t>(stride * height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[y * stride + x * 3] = 255; // pure red, which the wide space changes
    const auto original = pixels;
    pelkor::ColourSpaces spaces;
    spaces.source = pelkor::kSpaceSrgb;
    spaces.destination = pelkor::kSpaceAdobeRgb;

    ProgressLog all;
    ASSERT_EQ(pelkor::Transform(pelkor::Intent::Input, Describe(pixels.data(), 0, 0, width, height, stride), spaces,
                                LogProgress, reinterpret_cast<intptr_t>(&all)),
              pelkor::kOk);
    // With a total of 100, the three bands report 33, 66 and 100: one, two and three thirds of 100
    // with the fraction dropped.
    EXPECT_EQ(all.done, (std::vector<int>{33, 66, 100}));
    // The last row's red byte has changed, so all three bands were converted.
    EXPECT_NE(pixels[(height - 1) * stride], 255);
    // Compares each row's 4 padding bytes with the copy taken before conversion.
    for (int y = 0; y < height; ++y)
        EXPECT_EQ(std::memcmp(&pixels[y * stride + width * 3], &original[y * stride + width * 3], 4), 0);

    pixels = original;
    ProgressLog stopped;
    stopped.stopAfter = 1;
    // Same image, restored, but the callback stops after its first report, so Transform returns
    // kCancelled.
    EXPECT_EQ(pelkor::Transform(pelkor::Intent::Input, Describe(pixels.data(), 0, 0, width, height, stride), spaces,
                                LogProgress, reinterpret_cast<intptr_t>(&stopped)),
              pelkor::kCancelled);
    EXPECT_EQ(stopped.done, (std::vector<int>{33}));
    // bandRows is the rows per band. The last row of band one is converted, while the first row of
    // band two and the image's last row still hold the original 255.
    const int64_t bandRows = pelkor::kBandPixels / width;
    EXPECT_NE(pixels[(bandRows - 1) * stride], 255);
    EXPECT_EQ(pixels[bandRows * stride], 255);
    EXPECT_EQ(pixels[(height - 1) * stride], 255);
}

// Each refused call below must leave the 64 pixels of 7 exactly as they were.
TEST(ColourLibrary, RefusesWhatItCannotConvert)
{
    std::vector<uint8_t> pixels(64 * 3, 7);
    pelkor::ColourSpaces spaces;
    // Before Start, even a default ColourSpaces is turned away with kNotStarted.
    EXPECT_EQ(pelkor::Transform(pelkor::Intent::Input, Describe(pixels.data(), 0, 0, 8, 8, 24), spaces, nullptr, 0),
              pelkor::kNotStarted);
    Started lib;
    struct Row {
        pelkor::ImageDescriptor image;
        int source;
        int expected;
    };
    // A descriptor that is valid in every field but byteOrder.
    auto odd = Describe(pixels.data(), 0, 0, 8, 8, 24);
    odd.byteOrder = 0x4D4D;
    // sampleCode 2 and orderFlag 2 are unsupported. A stride of 23 is under the 8*3 = 24 bytes a
    // row needs, and a zero width and null pixels are bad arguments. kSpaceProfile with neither
    // bytes nor a path, and the unknown space 99, give kNoProfile.
    const Row rows[] = {
        {Describe(pixels.data(), 2, 0, 8, 8, 24), pelkor::kSpaceSrgb, pelkor::kUnsupportedPixels},
        {Describe(pixels.data(), 0, 2, 8, 8, 24), pelkor::kSpaceSrgb, pelkor::kUnsupportedPixels},
        {odd, pelkor::kSpaceSrgb, pelkor::kUnsupportedPixels},
        {Describe(pixels.data(), 0, 0, 8, 8, 23), pelkor::kSpaceSrgb, pelkor::kBadArgument},
        {Describe(pixels.data(), 0, 0, 0, 8, 24), pelkor::kSpaceSrgb, pelkor::kBadArgument},
        {Describe(nullptr, 0, 0, 8, 8, 24), pelkor::kSpaceSrgb, pelkor::kBadArgument},
        {Describe(pixels.data(), 0, 0, 8, 8, 24), pelkor::kSpaceProfile, pelkor::kNoProfile},
        {Describe(pixels.data(), 0, 0, 8, 8, 24), 99, pelkor::kNoProfile},
    };
    // spaces is shared across rows and only its source changes, so destination keeps its default
    // throughout.
    for (const Row& r : rows) {
        spaces.source = r.source;
        EXPECT_EQ(pelkor::Transform(pelkor::Intent::Input, r.image, spaces, nullptr, 0), r.expected) << r.source;
        EXPECT_EQ(pixels, std::vector<uint8_t>(64 * 3, 7));
    }
    // Bytes that are no profile.
    const std::vector<uint8_t> junk(200, 1);
    // 200 bytes of 1 offered as a profile fail with kBadProfile rather than kNoProfile, since
    // bytes were supplied.
    spaces.source = pelkor::kSpaceProfile;
    spaces.sourceProfile = junk.data();
    spaces.sourceProfileSize = static_cast<uint32_t>(junk.size());
    EXPECT_EQ(pelkor::Transform(pelkor::Intent::Input, Describe(pixels.data(), 0, 0, 8, 8, 24), spaces, nullptr, 0),
              pelkor::kBadProfile);
    // A profile file whose colour space is no signature at all (found by fuzzing).
    const std::string path = qrtest::DataPath("icc_colour_space_not_a_signature.icc").string();
    // Clearing the bytes leaves the path as the profile's source.
    spaces.sourceProfile = nullptr;
    spaces.sourceProfileSize = 0;
    spaces.sourcePath = path.c_str();
    EXPECT_EQ(pelkor::Transform(pelkor::Intent::Input, Describe(pixels.data(), 0, 0, 8, 8, 24), spaces, nullptr, 0),
              pelkor::kBadProfile);
    EXPECT_EQ(pixels, std::vector<uint8_t>(64 * 3, 7));
}

TEST(ColourLibrary, ProfilesBySizeThenData)
{
    Started lib;
    qrtest::TempDir dir;
    const auto wide = ProfileOf(pelkor::kSpaceAdobeRgb);
    qrtest::WriteBytes(dir / "wide.icc", wide);
    const std::string path = (dir / "wide.icc").string();
    // Writing the built-in profile to a file and reading it back by path must give the same bytes.
    EXPECT_EQ(ProfileOf(pelkor::kSpaceProfile, path.c_str()), wide);

    // The built space carries its primaries.
    cmsHPROFILE p = cmsOpenProfileFromMem(wide.data(), static_cast<cmsUInt32Number>(wide.size()));
    ASSERT_NE(p, nullptr);
    // The red colorant tag holds red's XYZ value; converting it to xyY gives the chromaticity
    // checked below.
    auto* red = static_cast<cmsCIEXYZ*>(cmsReadTag(p, cmsSigRedColorantTag));
    ASSERT_NE(red, nullptr);
    cmsCIExyY xyY;
    cmsXYZ2xyY(&xyY, red);
    // Colorants are adapted to D50, which moves red's chromaticity a little.
    EXPECT_NEAR(xyY.x, 0.648, 0.01);
    EXPECT_NEAR(xyY.y, 0.331, 0.01);
    cmsCloseProfile(p);

    // size starts at 1 so the next check shows that a failed query resets it to 0.
    uint32_t size = 1;
    const std::string folder = dir.path().string();
    // A folder path gives no profile.
    EXPECT_EQ(pelkor::GetProfileSize(pelkor::kSpaceProfile, folder.c_str(), size), pelkor::kNoProfile);
    EXPECT_EQ(size, 0u);
    // A pipe named like a profile is refused at once, not waited on.
    ASSERT_EQ(::mkfifo((dir / "pipe.icc").c_str(), 0600), 0);
    const std::string pipe = (dir / "pipe.icc").string();
    EXPECT_EQ(pelkor::GetProfileSize(pelkor::kSpaceProfile, pipe.c_str(), size), pelkor::kNoProfile);
    // kSpaceOriginal has no profile to give.
    EXPECT_EQ(pelkor::GetProfileSize(pelkor::kSpaceOriginal, nullptr, size), pelkor::kNoProfile);
    std::vector<uint8_t> small(10);
    // The built-in sRGB profile is not 10 bytes long, so a 10-byte buffer gives kSizeMismatch.
    EXPECT_EQ(pelkor::GetProfileData(pelkor::kSpaceSrgb, nullptr, small.data(), 10), pelkor::kSizeMismatch);
    // Ending early makes the next query report kNotStarted; the guard's End still runs when the
    // test leaves.
    pelkor::End();
    EXPECT_EQ(pelkor::GetProfileSize(pelkor::kSpaceSrgb, nullptr, size), pelkor::kNotStarted);
}

TEST(ColourLibrary, TagValueTexts)
{
    enum Call { Rational, Integer, Maker };
    struct Row {
        Call call;
        int item;
        int64_t value;
        uint32_t denominator;
        const char* text;
    };
    // Worked cases: 10/1250 reduces to 1/125, and 2/5 shows as 0.4. Shutter speed v means 1/2^v,
    // so 7 gives 1/128 and -1 gives 2 sec. Aperture v means F sqrt(2)^v, so 3 gives 2.83 shown as
    // F2.8 and 6 gives F8.0. An exposure bias of -2/3 is -0.667, shown as -0.7 EV.
    const Row rows[] = {
        {Rational, pelkor::kItemExposureTime, 1, 125, "1/125 sec."},
        {Rational, pelkor::kItemExposureTime, 10, 1250, "1/125 sec."},
        {Rational, pelkor::kItemExposureTime, 2, 5, "0.4 sec."},
        {Rational, pelkor::kItemExposureTime, 5, 2, "2.5 sec."},
        {Rational, pelkor::kItemExposureTime, 30, 1, "30 sec."},
        {Rational, pelkor::kItemFNumber, 28, 10, "F2.8"},
        {Rational, pelkor::kItemFNumber, 8, 1, "F8.0"},
        {Rational, pelkor::kItemShutterSpeed, 7, 1, "1/128 sec."},
        {Rational, pelkor::kItemShutterSpeed, -1, 1, "2 sec."},
        {Rational, pelkor::kItemAperture, 3, 1, "F2.8"},
        {Rational, pelkor::kItemMaxAperture, 6, 1, "F8.0"},
        {Rational, pelkor::kItemExposureBias, -2, 3, "-0.7 EV"},
        {Rational, pelkor::kItemExposureBias, 0, 3, "0.0 EV"},
        {Rational, pelkor::kItemBrightness, 1025, 100, "10.25 EV"},
        {Rational, pelkor::kItemFocalLength, 58, 10, "5.8 mm"},
        {Rational, pelkor::kItemResolution, 7200, 100, "72"},
        {Rational, pelkor::kItemSubjectDistance, 0, 1, "Unknown"},
        {Rational, pelkor::kItemSubjectDistance, 0xFFFFFFFFll, 1, "Infinity"},
        {Rational, pelkor::kItemSubjectDistance, 250, 100, "2.5 m"},
        {Rational, pelkor::kItemDigitalZoom, 0, 1, "Not used"},
        {Rational, pelkor::kItemDigitalZoom, 3, 2, "1.5x"},
        {Rational, pelkor::kItemFocalLength35Rational, 50, 1, "50 mm"},
        {Rational, pelkor::kItemMakerRational, -3, 4, "-3/4"},
        // A zero denominator says nothing.
        {Rational, pelkor::kItemFNumber, 28, 0, ""},
        {Rational, pelkor::kItemExposureTime, 0, 0, ""},
        {Integer, pelkor::kItemFlash, 0x00, 0, "Flash did not fire"},
        {Integer, pelkor::kItemFlash, 0x19, 0, "Flash fired, auto mode"},
        {Integer, pelkor::kItemFlash, 0x5F, 0, "Flash fired, auto mode, return light detected, red-eye reduction mode"},
        {Integer, pelkor::kItemMeteringMode, 5, 0, "Pattern"},
        {Integer, pelkor::kItemMeteringMode, 2, 0, "Center-weighted average"},
        {Integer, pelkor::kItemMeteringMode, 255, 0, "Other"},
        {Integer, pelkor::kItemMeteringMode, 9, 0, "9"},
        {Integer, pelkor::kItemWhiteBalance, 0, 0, "Auto white balance"},
        {Integer, pelkor::kItemWhiteBalance, 1, 0, "Manual white balance"},
        {Integer, pelkor::kItemLightSource, 21, 0, "D65"},
        {Integer, pelkor::kItemExposureProgram, 3, 0, "Aperture priority"},
        {Integer, pelkor::kItemResolutionUnit, 2, 0, "inches"},
        {Integer, pelkor::kItemFocalLength35, 28, 0, "28 mm"},
        {Integer, pelkor::kItemFocalLength35, 0, 0, ""},
        {Integer, pelkor::kItemIsoSpeed, 40000, 0, "40000"},
        {Maker, pelkor::kItemMaker0, -5, 0, "-5"},
        {Maker, pelkor::kItemMaker2, 4000000000ll, 0, "4000000000"},
    };
    for (const Row& r : rows) {
        // Starting from non-empty text shows that each call replaces it, even with an empty string
        // when a zero denominator or zero focal length says nothing.
        std::string text = "stale";
        switch (r.call) {
        case Rational: pelkor::FormatRationalText(r.value, r.denominator, text, r.item, "Model", 1); break;
        case Integer: pelkor::FormatIntegerText(r.value, text, r.item, "Model", 1); break;
        case Maker: pelkor::FormatMakerText(r.value, text, r.item, "Model", 1); break;
        }
        EXPECT_EQ(text, r.text) << "item " << r.item << " value " << r.value;
    }
    std::string text = "stale";
    // kItemFNumber is used as a rational item above. Formatting it as an integer fails and still
    // leaves the text empty.
    EXPECT_NE(pelkor::FormatIntegerText(1, text, pelkor::kItemFNumber, "", 1), pelkor::kOk);
    EXPECT_EQ(text, "");
}
