/*
 * Builds and sends a mail with a message document attached, optionally with the reader program and
 * its licence. The document's mail command asks the user whether to attach the reader and whether
 * to resize. It saves a copy into a fresh staging folder when needed, picks the note text by
 * whether both reader files went along, and sends through SendMail. Attachment names pass through
 * MakeMailFileName. When no mail program is found, the user is told the staging folder and every
 * staged file name.
 */
#include "message/message_mail.h"

#include "message/aphoto_doc.h"
#include "message/safe_file_name.h"
#include "message/send_mail_dlog.h"
#include "imaging/program_folders.h"
#include "viewer/image_file_tests.h"
#include "ui/ui_services.h"
#include "util/app_settings.h"
#include "util/path_util.h"
#include "util/string_util.h"
#include "platform/framework/message_box.h"
#include "platform/framework/view.h"
#include "platform/framework/wait_cursor.h"
#include "resources/string_table.h"
#include "resources/string_ids.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The fallback name given to MakeSafeFileName for file name stems.
constexpr char kUntitled[] = "ANO";
constexpr char kStagingFolderName[] = "Mail";

// Only noClient and failed have a box; any other result shows nothing.
void ShowMailResult(MailResult result)
{
    if (result == MailResult::noClient)
        AfxMessageBox(AFX_IDP_FAILED_MAPI_LOAD, MB_OK | MB_ICONEXCLAMATION);
    else if (result == MailResult::failed)
        AfxMessageBox(AFX_IDP_FAILED_MAPI_SEND, MB_OK | MB_ICONEXCLAMATION);
}

bool IsFile(const std::string& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

} // namespace

CMapiMail::CMapiMail(std::string subject, std::string note)
{
    m_message.subject = std::move(subject);
    m_message.note = std::move(note);
}

void CMapiMail::AddAttachment(MailAttachment entry)
{
    // Every attachment name is made safe here, whatever the caller passed.
    entry.fileName = MakeMailFileName(entry.fileName);
    m_message.attachments.push_back(std::move(entry));
}

std::string MakeMailFileName(const std::string& name)
{
    // Only the last dot splits the name: "a.b.jpg" gives stem "a.b" and extension "jpg". A name
    // with no dot, or ending in one, is made safe whole with the "ANO" fallback.
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 == name.size())
        return MakeSafeFileName(name, kUntitled);
    return MakeSafeFileName(name.substr(0, dot), kUntitled) + "." + MakeSafeFileName(name.substr(dot + 1), {});
}

bool AddMailAttachments(CMapiMail& mail, const std::string& fileName, const std::string& path, bool bAttach)
{
    mail.AddAttachment({fileName, path});
    // The message itself is attached in every case. Returning false here means no reader was asked
    // for.
    if (!bAttach)
        return false;
    // Defaults that LoadReaderFileNames receives and may replace.
    std::string programName = "Quiram Relayo Reader.exe", licenceName = "EULA.txt";
    LoadReaderFileNames(programName, licenceName);
    const std::string folder = GetReaderFolder();
    // What is missing stays behind; the note then says where the reader is.
    bool readerAttached = false, licenceAttached = false;
    if (const std::string reader = JoinPath(folder, programName); IsFile(reader)) {
        mail.AddAttachment({programName, reader});
        readerAttached = true;
    }
    if (const std::string licence = JoinPath(folder, licenceName); IsFile(licence)) {
        mail.AddAttachment({licenceName, licence});
        licenceAttached = true;
    }
    // True only when both files were found. One file alone is attached but still counts as no
    // reader for the note.
    return readerAttached && licenceAttached;
}

BOOL CallMapiSendMail(const CMapiMail& mail, const std::string& stagingFolder)
{
    // If SendMail leaves this unset, the send-failure box is what shows.
    MailResult immediate = MailResult::failed;
    if (!SendMail(mail.GetMessage(), stagingFolder, &immediate, ShowMailResult)) {
        const auto& attachments = mail.GetMessage().attachments;
        // The staged files stay where the box says, every one of them named
        // (the reader and its licence too), for the user to attach.
        if (immediate == MailResult::noMailProgram && !attachments.empty()) {
            std::string names;
            for (const MailAttachment& a : attachments)
                names += (names.empty() ? "" : "\n") + a.fileName;
            AfxMessageBox(FormatWithStrings(res::String(IDS_MAIL_NO_PROGRAM), {stagingFolder, names}),
                          MB_OK | MB_ICONEXCLAMATION);
        } else {
            ShowMailResult(immediate);
        }
        return FALSE;
    }
    return TRUE;
}

std::string GetMailStagingRoot()
{
    const std::string cache = GetCacheFolder();
    // Empty when there is no cache folder; SendMail then reports failure before staging anything.
    return cache.empty() ? std::string() : JoinPath(cache, kStagingFolderName);
}

// ---- the document's mail commands

void CAPhotoDoc::OnFileMail()
{
    // A cancelled save prompt ends the command.
    if (!SaveModified())
        return;
    CAppSettings& settings = GetAppSettings();
    CSendMailDlog dlg(GetFirstView(), settings.m_bAttachPlayer, settings.m_bResizeMailImage);
    if (dlg.DoModal() != IDOK)
        return;
    // The choices become the next defaults only when the dialog ends with OK.
    settings.m_bAttachPlayer = dlg.m_bAttach;
    settings.m_bResizeMailImage = dlg.m_bResize;
    SendMail(dlg.m_bAttach, dlg.m_bResize);
}

BOOL CAPhotoDoc::SendMail(BOOL bAttach, BOOL bResize)
{
    CWaitCursor wait;
    const std::string root = GetMailStagingRoot();
    const std::string folder = root.empty() ? std::string() : MakeMailStagingFolder(root);
    if (folder.empty()) {
        AfxMessageBox(AFX_IDP_FAILED_MAPI_SEND, MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    const std::string name = MakeMailFileName(GetMailAttachmentName());
    // A saved message that is not to be reduced goes as it is on the disk.
    std::string path = m_strPathName;
    // A resized copy, a document never saved, or one with changes is saved into the staging
    // folder. Otherwise the file on disk is attached directly.
    if (bResize || m_strPathName.empty() || IsModified()) {
        path = JoinPath(folder, name);
        // The save reports its own failure.
        if (!SaveForMail(path, bResize)) {
            std::error_code ec;
            // The staging folder and everything in it go when the save failed.
            fs::remove_all(folder, ec);
            return FALSE;
        }
    }
    CMapiMail mail(GetMessageTitle(), {});
    // The note says the reader is attached only when both reader files went; otherwise it gives
    // the web link.
    if (AddMailAttachments(mail, name, path, bAttach != FALSE))
        mail.SetNote(std::string(res::String(IDS_MAIL_NOTE_READER)) + " " +
                     std::string(res::String(IDS_MAIL_NOTE_READER_ATTACHED)));
    else
        mail.SetNote(FormatWithStrings(res::String(IDS_MAIL_NOTE_NO_READER), {GetWebLinkUrl()}));
    return CallMapiSendMail(mail, folder);
}
