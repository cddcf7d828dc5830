/*
 * Builds the text each exception kind shows the user from string resources and puts it in a
 * message box.
 */
#include "platform/exceptions.h"

#include "platform/framework/message_box.h"
#include "resources/string_ids.h"
#include "resources/string_table.h"

namespace {

// "An error occurred while accessing NAME." over why, or why alone without a name.
std::string NamedFailure(const std::string& fileName, const std::string& why)
{
    if (fileName.empty())
        return why;
    std::string text = AfxFormatString(IDS_FILE_ACCESS_FAILED, fileName);
    return why.empty() ? text : text + "\n" + why;
}

} // namespace

std::string CException::GetErrorMessage() const { return LoadResString(IDS_OPERATION_FAILED); }

int CException::ReportError(UINT nType) const
{
    const std::string text = GetErrorMessage();
    // An empty message, as CUserException gives, shows nothing and returns 0.
    return text.empty() ? 0 : AfxMessageBox(text, nType);
}

std::string CMemoryException::GetErrorMessage() const { return LoadResString(IDS_NO_MEMORY); }

std::string CFileException::GetErrorMessage() const
{
    // Without a name, the generic failure line with the system reason appended by
    // WithSystemReason.
    if (m_strFileName.empty())
        return WithSystemReason(LoadResString(IDS_FILE_FAILED), *this);
    return NamedFailure(m_strFileName, SystemReason());
}

UINT CArchiveException::ContentsReasonId() const
{
    // endOfFile picks the cut-short text; every other cause is reported as damaged.
    return m_cause == endOfFile ? IDS_DOC_FILE_CUT : IDS_DOC_FILE_DAMAGED;
}

std::string CArchiveException::GetErrorMessage() const
{
    return NamedFailure(m_strFileName, LoadResString(ContentsReasonId()));
}
