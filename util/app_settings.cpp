/*
 * Keeps the program's preferences in one CAppSettings, created on first use, which LoadAppSettings
 * fills from the preference section and SaveAppSettings writes back there. GetCompressionSetting
 * is not kept in it and reads its value on every call.
 */
#include "util/app_settings.h"

#include "util/reg_settings.h"
#include "resources/string_ids.h"

CAppSettings& GetAppSettings()
{
    // Made on the first call; every caller shares this one object.
    static CAppSettings settings;
    return settings;
}

void LoadAppSettings()
{
    CAppSettings& s = GetAppSettings();
    RegReadString(s.m_strUserName, IDS_REG_PREFERENCE, "UserName");
    // High-fidelity pictures are always on; the stored value is only written back.
    s.m_bHiFiImage = TRUE;
    // With no stored value the date and time show, while player attachment and mail image resizing
    // stay off.
    s.m_bShowDateTime = RegReadInt(IDS_REG_PREFERENCE, "ShowDateTime", 1);
    s.m_bAttachPlayer = RegReadInt(IDS_REG_PREFERENCE, "AttachPlayer", 0);
    s.m_bResizeMailImage = RegReadInt(IDS_REG_PREFERENCE, "ResizeMailImage", 0);
}

void SaveAppSettings()
{
    const CAppSettings& s = GetAppSettings();
    RegWriteString(IDS_REG_PREFERENCE, "UserName", s.m_strUserName);
    RegWriteInt(IDS_REG_PREFERENCE, "HiFiImage", s.m_bHiFiImage);
    RegWriteInt(IDS_REG_PREFERENCE, "ShowDateTime", s.m_bShowDateTime);
    RegWriteInt(IDS_REG_PREFERENCE, "AttachPlayer", s.m_bAttachPlayer);
    RegWriteInt(IDS_REG_PREFERENCE, "ResizeMailImage", s.m_bResizeMailImage);
}

int GetCompressionSetting()
{
    // A JPEG quality, in percent.
    return RegReadIntInRange(IDS_REG_PREFERENCE, "Compression", 95, 0, 100, HKEY_LOCAL_MACHINE);
}
