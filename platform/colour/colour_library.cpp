/*
 * Converts a picture's pixels in place from one RGB colour profile to another with LittleCMS, and
 * hands out the bytes of the profiles it knows. Start serialises two built-in profiles (sRGB and a
 * wide-gamut RGB built from fixed primaries) into an immutable Builtins record published behind a
 * mutex. Every other call takes its own counted reference to that record, so End can drop the
 * global one while a transform still works on the copy it holds. Transform resolves each side's
 * space to profile bytes (the caller's block, a file read through CFile, or a built-in), opens
 * both, checks that each header says RGB, builds one transform for the pixel format and walks the
 * rows in bands, reporting progress and honouring a stop. GetProfileSize and GetProfileData are
 * used in that order with the same arguments; the second refuses a buffer whose size differs.
 */
#include "platform/colour/colour_library.h"

#include "platform/byte_reader.h"
#include "platform/exceptions.h"
#include "platform/file.h"

#include <lcms2.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace pelkor {
namespace {

using Bytes = std::vector<uint8_t>;

// Where an ICC profile's header holds the signature of its colour space.
constexpr uint64_t kIccColourSpaceOffset = 16;

// The profiles of the built-in spaces, serialised once at Start.
struct Builtins {
    // Whole ICC profiles as Serialise produced them; Start publishes no record in which either is
    // empty, so readers may count on both holding bytes.
    Bytes srgb;
    Bytes adobeRgb;
};

// Guards only the g_builtins pointer: readers copy the shared_ptr under it and then work without
// the lock.
std::mutex g_stateMutex;
std::shared_ptr<const Builtins> g_builtins;

// A counted copy of the current record, null before Start or after End; callers keep it for the
// whole call so the profiles cannot go away beneath them.
std::shared_ptr<const Builtins> CurrentBuiltins()
{
    std::lock_guard<std::mutex> lock(g_stateMutex);
    return g_builtins;
}

// Lets unique_ptr close a LittleCMS profile on every return path of OpenSide and Transform.
struct ProfileCloser {
    void operator()(void* p) const { cmsCloseProfile(p); }
};
using ProfileHandle = std::unique_ptr<void, ProfileCloser>;

// As ProfileCloser, for the transform, so each early return in Transform frees it.
struct TransformDeleter {
    void operator()(void* t) const { cmsDeleteTransform(t); }
};
using TransformHandle = std::unique_ptr<void, TransformDeleter>;

// Installed by Start so LittleCMS prints nothing itself; failures reach the caller only as null
// handles and the result codes.
void SilentErrorHandler(cmsContext, cmsUInt32Number, const char*) {}

// Gives a built profile its description tag; if the text block cannot be allocated the profile
// simply goes without one.
void SetDescription(cmsHPROFILE profile, const char* text)
{
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    if (!mlu)
        return;
    cmsMLUsetASCII(mlu, "en", "US", text);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
}

// Saves in two passes: a null buffer first to learn the size, then into a buffer of exactly that
// size. A null profile or any failure gives an empty vector, which Start treats as failure.
Bytes Serialise(cmsHPROFILE profile)
{
    Bytes out;
    cmsUInt32Number size = 0;
    if (!profile || !cmsSaveProfileToMem(profile, nullptr, &size) || size == 0)
        return out;
    out.resize(size);
    if (!cmsSaveProfileToMem(profile, out.data(), &size))
        out.clear();
    return out;
}

// Builds the wide-gamut built-in from white point, primaries and one tone curve; null when either
// the curve or the profile cannot be made.
ProfileHandle MakeAdobeRgbCompatible()
{
    // D65 white, the 1998 primaries and a pure gamma of 563/256.
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.6400, 0.3300, 1.0}, {0.2100, 0.7100, 1.0}, {0.1500, 0.0600, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
    if (!gamma)
        return nullptr;
    // One curve pointer serves all three channels.
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    ProfileHandle profile(cmsCreateRGBProfile(&white, &primaries, curves));
    // Freed as soon as the profile call returns, whether or not a profile was made.
    cmsFreeToneCurve(gamma);
    if (profile)
        SetDescription(profile.get(), "Wide-gamut RGB (1998 primaries, D65, gamma 2.2)");
    return profile;
}

// Reads a whole profile file into out; false for an empty or null path, a file that will not open,
// a length of 0 or above kMaxProfileFileBytes, a short read, or any CFileException from the
// reader.
bool ReadProfileFile(const char* path, Bytes& out)
{
    // Through the file reader: a pipe or a device named like a profile is
    // refused at once rather than waited on.
    CFile in;
    if (!path || !*path || !in.Open(path, CFile::modeRead))
        return false;
    try {
        const uint64_t length = in.GetLength();
        // The cap keeps an arbitrarily large file from being loaded whole into memory.
        if (length == 0 || length > kMaxProfileFileBytes)
            return false;
        out.resize(static_cast<size_t>(length));
        // Fewer bytes than fstat reported (the file shrank meanwhile) counts as failure.
        return in.Read(out.data(), out.size()) == out.size();
    } catch (const CFileException&) {
        return false;
    }
}

// The profile bytes of a space; kOk, kNoProfile or kBadProfile.
int ProfileBytes(const Builtins& builtins, int space, const char* path, const uint8_t* data, uint32_t dataSize,
                 Bytes& out)
{
    // kSpaceProfile prefers the caller's bytes to the path; the built-ins are copied out, so out
    // is always the caller's own vector.
    switch (space) {
    case kSpaceProfile:
        if (data && dataSize > 0) {
            out.assign(data, data + dataSize);
        } else if (!ReadProfileFile(path, out)) {
            return kNoProfile;
        }
        return kOk;
    case kSpaceSrgb:
        out = builtins.srgb;
        return kOk;
    case kSpaceAdobeRgb:
        out = builtins.adobeRgb;
        return kOk;
    // Any other number, the original-space values included (only OpenSide rewrites those), has no
    // profile here.
    default:
        return kNoProfile;
    }
}

// The profile a transform uses for one side. The picture's own space without
// a profile of its own is taken as sRGB, as cameras write it.
int OpenSide(const Builtins& builtins, int space, const char* path, const uint8_t* data, uint32_t dataSize,
             ProfileHandle& out)
{
    // Example: kSpaceOriginal with a 3000-byte embedded profile becomes kSpaceProfile; with no
    // data and an empty or null path it becomes kSpaceSrgb.
    if (space == kSpaceOriginal || space == kSpaceOriginal2)
        space = (data && dataSize) || (path && *path) ? kSpaceProfile : kSpaceSrgb;
    Bytes bytes;
    const int r = ProfileBytes(builtins, space, path, data, dataSize, bytes);
    if (r != kOk)
        return r;
    out.reset(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
    if (!out)
        return kBadProfile;
    // The colour space straight from the header: a file may hold any number
    // there, which the library's enumeration type cannot carry.
    const ByteReader header(bytes, true);
    // A grey, CMYK or other non-RGB profile is refused, since both sides are run with an RGB pixel
    // format.
    if (header.U32At(kIccColourSpaceOffset) != uint32_t(cmsSigRgbData))
        return kBadProfile;
    return kOk;
}

// The LittleCMS format of the descriptor's pixels; 0 for what is refused.
cmsUInt32Number PixelFormat(const ImageDescriptor& image, int& bytesPerPixel)
{
    // Only kIntelOrder data with orderFlag 0 (RGB) or 1 (BGR) is taken; anything else gives 0,
    // which Transform turns into kUnsupportedPixels.
    if (image.byteOrder != kIntelOrder || (image.orderFlag != 0 && image.orderFlag != 1))
        return 0;
    const bool bgr = image.orderFlag == 1;
    switch (image.sampleCode) {
    // sampleCode 0 maps to 8-bit channels (3 bytes a pixel) and 4 to 16-bit channels (6 bytes);
    // every other code is refused.
    case 0:
        bytesPerPixel = 3;
        return bgr ? TYPE_BGR_8 : TYPE_RGB_8;
    case 4:
        bytesPerPixel = 6;
        return bgr ? TYPE_BGR_16 : TYPE_RGB_16;
    default:
        return 0;
    }
}

// Print is relative colorimetric with black-point compensation (see IntentFlags); every other
// intent is perceptual without it.
cmsUInt32Number IntentCode(Intent intent)
{
    return intent == Intent::Print ? INTENT_RELATIVE_COLORIMETRIC : INTENT_PERCEPTUAL;
}

cmsUInt32Number IntentFlags(Intent intent)
{
    return intent == Intent::Print ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0;
}

} // namespace

int Start()
{
    // A second Start while started returns kOk and keeps the record; a failure leaves g_builtins
    // null, so IsStarted stays false and Start may be tried again.
    std::lock_guard<std::mutex> lock(g_stateMutex);
    if (g_builtins)
        return kOk;
    // Set before any profile is built, so errors while building stay silent too.
    cmsSetLogErrorHandler(SilentErrorHandler);
    auto builtins = std::make_shared<Builtins>();
    ProfileHandle srgb(cmsCreate_sRGBProfile());
    builtins->srgb = Serialise(srgb.get());
    // The temporary profile is closed at the end of this statement, after its bytes are saved.
    builtins->adobeRgb = Serialise(MakeAdobeRgbCompatible().get());
    if (builtins->srgb.empty() || builtins->adobeRgb.empty())
        return kBadProfile;
    g_builtins = std::move(builtins);
    return kOk;
}

// Drops only the global reference: calls already holding the record finish with it.
void End()
{
    std::lock_guard<std::mutex> lock(g_stateMutex);
    g_builtins.reset();
}

bool IsStarted()
{
    return CurrentBuiltins() != nullptr;
}

int Transform(Intent intent, const ImageDescriptor& image, const ColourSpaces& spaces, ProgressProc progress,
              intptr_t user)
{
    // Held for the whole call so an End on another thread cannot free the profiles in use.
    const auto builtins = CurrentBuiltins();
    if (!builtins)
        return kNotStarted;
    int bytesPerPixel = 0;
    const cmsUInt32Number format = PixelFormat(image, bytesPerPixel);
    if (format == 0)
        return kUnsupportedPixels;
    // Checked after the format, so unsupported pixels report kUnsupportedPixels even with bad
    // dimensions.
    if (!image.pixels || image.width <= 0 || image.height <= 0)
        return kBadArgument;
    // In 64 bits so the product cannot overflow; e.g. width 4000 with 16-bit samples needs stride
    // of at least 24000. The stride must also fit the 32-bit count LittleCMS takes.
    const int64_t rowBytes = static_cast<int64_t>(image.width) * bytesPerPixel;
    if (image.stride < rowBytes || image.stride > static_cast<int64_t>(UINT32_MAX))
        return kBadArgument;

    ProfileHandle source;
    ProfileHandle destination;
    int r = OpenSide(*builtins, spaces.source, spaces.sourcePath, spaces.sourceProfile, spaces.sourceProfileSize,
                     source);
    if (r != kOk)
        return r;
    // The destination never takes embedded bytes, only a path or a built-in, so an original-space
    // destination without a path becomes sRGB.
    r = OpenSide(*builtins, spaces.destination, spaces.destinationPath, nullptr, 0, destination);
    if (r != kOk)
        return r;
    // The same format on both sides is what lets input and output be the same memory.
    TransformHandle transform(cmsCreateTransform(source.get(), format, destination.get(), format, IntentCode(intent),
                                                 IntentFlags(intent)));
    if (!transform)
        return kTransformFailed;

    // Bands of about kBandPixels, so that progress and a stop come often
    // enough on large pictures without slowing small ones.
    const int64_t bandRows = std::max<int64_t>(1, kBandPixels / image.width);
    auto* pixels = static_cast<uint8_t*>(image.pixels);
    for (int64_t row = 0; row < image.height;) {
        const int64_t rows = std::min<int64_t>(bandRows, image.height - row);
        uint8_t* band = pixels + row * image.stride;
        // In place: the band is both input and output, rows stride bytes apart; the plane strides
        // are 0 as the formats are interleaved.
        cmsDoTransformLineStride(transform.get(), band, band, static_cast<cmsUInt32Number>(image.width),
                                 static_cast<cmsUInt32Number>(rows), static_cast<cmsUInt32Number>(image.stride),
                                 static_cast<cmsUInt32Number>(image.stride), 0, 0);
        row += rows;
        if (progress) {
            // Percent after this band, e.g. row 150 of 400 gives 37.
            const int done = static_cast<int>(row * 100 / image.height);
            // A stop asked after the last band is ignored and the call returns kOk; an earlier one
            // returns kCancelled with the rows above row already converted.
            if (progress(done, 100, user) != 0 && row < image.height)
                return kCancelled;
        }
    }
    return kOk;
}

int GetProfileSize(int space, const char* path, uint32_t& size)
{
    // Zeroed first so every failure leaves size at 0.
    size = 0;
    const auto builtins = CurrentBuiltins();
    if (!builtins)
        return kNotStarted;
    Bytes bytes;
    // No embedded bytes here: kSpaceProfile always reads the path, and original-space values give
    // kNoProfile.
    const int r = ProfileBytes(*builtins, space, path, nullptr, 0, bytes);
    if (r != kOk)
        return r;
    size = static_cast<uint32_t>(bytes.size());
    return kOk;
}

int GetProfileData(int space, const char* path, uint8_t* buffer, uint32_t size)
{
    const auto builtins = CurrentBuiltins();
    if (!builtins)
        return kNotStarted;
    if (!buffer)
        return kBadArgument;
    Bytes bytes;
    const int r = ProfileBytes(*builtins, space, path, nullptr, 0, bytes);
    if (r != kOk)
        return r;
    // An exact match is required; a file that changed between the size and data calls gives
    // kSizeMismatch and leaves the buffer untouched.
    if (bytes.size() != size)
        return kSizeMismatch;
    std::memcpy(buffer, bytes.data(), bytes.size());
    return kOk;
}

} // namespace pelkor
