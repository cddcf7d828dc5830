/*
 * Keeps the colour-management preferences in one process-wide ColorSettings, read from and written
 * back to the preference store under fixed value names. LoadColorSettings is meant to run first:
 * it records the profiles folder and fills the settings, replacing out-of-range switches, unknown
 * colour spaces and overlong profile paths. GetColorSettings and ApplyColorSettings then copy the
 * settings out and in, and SaveColorSettings writes them back. ColorEngineLock returns one mutex,
 * created on first call and the same for every caller.
 */
#include "imaging/colour_settings.h"

#include "imaging/colour_space_desc.h"

#include "util/reg_settings.h"
#include "resources/string_ids.h"

namespace {

constexpr char kDoInput[] = "DoInputCM";
constexpr char kDoDisplay[] = "DoDispCM";
constexpr char kDoPrint[] = "DoPrintCM";
constexpr char kColorSpace[] = "ColorSpace";
constexpr char kColorSpaceProfileName[] = "ColorSpaceProfile";
constexpr char kPrinterProfile[] = "PrinterProfile";
constexpr char kDisplayProfile[] = "DisplayProfile";

ColorSettings g_settings;
std::string g_profilesBase;

// A stored path longer than kMaxProfilePathBytes is dropped whole, not cut short, so the setting
// reads as having no profile.
void ReadPath(std::string& out, const char* name)
{
    RegReadString(out, IDS_REG_PREFERENCE, name);
    if (out.size() > kMaxProfilePathBytes)
        out.clear();
}

} // namespace

void LoadColorSettings(const std::string& profilesBase, int defaultDisplay, int defaultPrint, int defaultColorSpace)
{
    g_profilesBase = profilesBase;
    // Switches are 0 or 1, and a space is one the program knows: any other
    // stored number is taken as absent.
    g_settings.doInputCM = RegReadIntInRange(IDS_REG_PREFERENCE, kDoInput, 0, 0, 1);
    g_settings.doDispCM = RegReadIntInRange(IDS_REG_PREFERENCE, kDoDisplay, defaultDisplay, 0, 1);
    g_settings.doPrintCM = RegReadIntInRange(IDS_REG_PREFERENCE, kDoPrint, defaultPrint, 0, 1);
    // The space is read without a range because whether the profile space counts depends on the
    // profile path read next.
    g_settings.colorSpace = RegReadInt(IDS_REG_PREFERENCE, kColorSpace, defaultColorSpace);
    ReadPath(g_settings.colorSpaceProfile, kColorSpaceProfileName);
    const int space = g_settings.colorSpace;
    // kColorSpaceProfile is accepted only with a non-empty path, so a stored profile space whose
    // path is empty or was dropped as too long falls back to the default.
    const bool known = space == kColorSpaceAdobeRgb || space == kColorSpaceSrgb || space == kColorSpaceOriginal ||
                       space == kColorSpaceOriginal2 ||
                       (space == kColorSpaceProfile && !g_settings.colorSpaceProfile.empty());
    if (!known)
        g_settings.colorSpace = defaultColorSpace;
    ReadPath(g_settings.printerProfile, kPrinterProfile);
    ReadPath(g_settings.displayProfile, kDisplayProfile);
}

void SaveColorSettings()
{
    RegWriteInt(IDS_REG_PREFERENCE, kDoInput, g_settings.doInputCM);
    RegWriteInt(IDS_REG_PREFERENCE, kDoDisplay, g_settings.doDispCM);
    RegWriteInt(IDS_REG_PREFERENCE, kDoPrint, g_settings.doPrintCM);
    RegWriteInt(IDS_REG_PREFERENCE, kColorSpace, g_settings.colorSpace);
    RegWriteString(IDS_REG_PREFERENCE, kColorSpaceProfileName, g_settings.colorSpaceProfile);
    RegWriteString(IDS_REG_PREFERENCE, kPrinterProfile, g_settings.printerProfile);
    RegWriteString(IDS_REG_PREFERENCE, kDisplayProfile, g_settings.displayProfile);
}

void GetColorSettings(ColorSettings& out)
{
    out = g_settings;
}

int ApplyColorSettings(const ColorSettings& settings)
{
    // Answers 1 when the given settings differ from those held and 0 when they are equal; they are
    // stored either way.
    const int changed = settings == g_settings ? 0 : 1;
    g_settings = settings;
    return changed;
}

std::string GetColorProfilesBase()
{
    return g_profilesBase;
}

std::mutex& ColorEngineLock()
{
    static std::mutex lock;
    return lock;
}
