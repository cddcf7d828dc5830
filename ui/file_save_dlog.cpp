/*
 * Runs a save-file dialog with a compression slider and a 24/48-bit choice added below the file
 * list, and turns the user's answer into a complete path. The constructor parses the filter
 * string, picks the entry that matches the default type, and derives the slider position from the
 * caller's quality. DoModal then loops. RunDialog builds the dialog and its panel, the chosen
 * filter completes the typed name's extension, and an existing file is replaced only after
 * ConfirmReplace agrees. UpdateControls keeps the panel's enabled state in step with the selected
 * filter, and the caller's quality is written only on IDOK.
 */
#include "ui/file_save_dlog.h"

#include "platform/framework/file_dialog.h"
#include "platform/framework/message_box.h"
#include "platform/framework/wnd.h"
#include "platform/path.h"
#include "resources/string_table.h"
#include "resources/string_ids.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace {


// Each byte is passed through unsigned char, so bytes above 127 never reach toupper as negative
// values.
std::string Upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return s;
}

// An exact, case-sensitive comparison, so callers pass text that Upper has already converted.
bool IsOneOf(const std::string& s, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (s == n)
            return true;
    return false;
}

} // namespace

CFileSaveDlog::CFileSaveDlog(int* pQuality, int nSourceBitsPerPixel, const std::string& defaultType,
                             const std::string& fileName, DWORD flags, const std::string& filter, CWnd* pParent)
    : m_pQuality(pQuality), m_nQuality(pQuality ? *pQuality : 100), m_nSourceBpp(nSourceBitsPerPixel),
      m_strDefaultType(Upper(defaultType)), m_strFileName(fileName), m_dwFlags(flags), m_filters(ParseFileFilter(filter)),
      m_pParent(pParent)
{
    // A null pointer gives 100, and values such as 0 or 150 become 1 or 100. The slider runs
    // opposite to quality: quality 80 gives position 21.
    m_nQuality = std::clamp(m_nQuality, 1, 100);
    m_nSliderPos = 101 - m_nQuality;
    // The camera's raw type is saved as TIFF.
    std::string wanted = m_strDefaultType == "TKF" ? "TIFF" : m_strDefaultType;
    // Callers name the type ("JPEG") or give the file's extension ("JPG"):
    // either picks the same entry, so a JPEG is never offered as a bitmap.
    auto matches = [&](const FileFilterEntry& entry) {
        if (FilterName(entry) == wanted)
            return true;
        for (const std::string& pattern : entry.patterns)
            if (pattern.size() > 2 && pattern.compare(0, 2, "*.") == 0 && Upper(pattern.substr(2)) == wanted)
                return true;
        return false;
    };
    // The first matching entry wins. With no match, the filter index keeps its initial value.
    for (size_t i = 0; i < m_filters.size(); ++i)
        if (matches(m_filters[i])) {
            m_nFilterIndex = int(i);
            break;
        }
    // The enabled flags are known before any panel exists. The widget loops touch only what
    // BuildPanel has stored.
    UpdateControls();
}

CFileSaveDlog::~CFileSaveDlog() = default;

// Keeps the label's text before " (" and then before "(", upper-cased: "JPEG (*.jpg)" and
// "Jpeg(*.jpg)" both give "JPEG".
std::string CFileSaveDlog::FilterName(const FileFilterEntry& entry)
{
    std::string name = entry.label.substr(0, entry.label.find(" ("));
    return Upper(name.substr(0, name.find('(')));
}

// The path is left as it is when its extension matches any pattern's, or when a pattern's
// extension is "*". Otherwise the first pattern's extension is appended. With jpg and jpeg
// patterns, "photo.JPEG" stays unchanged, while "photo" becomes "photo.jpg" and "photo.png"
// becomes "photo.png.jpg".
std::string CFileSaveDlog::CompleteExtension(const std::string& path, const std::vector<std::string>& patterns)
{
    if (patterns.empty())
        return path;
    const std::string ext = Upper(ExtensionOf(path));
    for (const std::string& p : patterns) {
        std::string pe = Upper(ExtensionOf(p));
        // "All files" takes any name as it was typed.
        if (pe == "*" || (!ext.empty() && pe == ext))
            return path;
    }
    // The appended extension keeps the first pattern's own case, not the upper-cased form used for
    // comparing.
    std::string first = ExtensionOf(patterns.front());
    if (first.empty() || first == "*")
        return path;
    return path + "." + first;
}

// Position 21 gives quality 80, and position 1 gives quality 100. The label shows the slider
// position, not the quality.
void CFileSaveDlog::OnSliderMoved(int nPos)
{
    m_nSliderPos = std::clamp(nPos, 1, 100);
    m_nQuality = 101 - m_nSliderPos;
    if (m_pValue)
        m_pValue->setText(QString::number(m_nSliderPos));
}

// An index out of range, such as -1 when a filter's text is not found, keeps the previous filter
// but still refreshes the controls.
void CFileSaveDlog::OnFilterChanged(int nIndex)
{
    if (nIndex >= 0 && nIndex < int(m_filters.size()))
        m_nFilterIndex = nIndex;
    UpdateControls();
}

// The choice is ignored while bit depth is disabled. Any nonzero value picks 48 bits.
void CFileSaveDlog::SetBitDepthChoice(int nChoice)
{
    if (m_bBitDepthEnabled)
        m_nRadio = nChoice ? 1 : 0;
    UpdateControls();
}

// Compression applies only to a JPEG filter. Bit depth applies only when the default type is
// TIFF-like, the source has more than 24 bits per pixel, and a TIFF filter is selected. When bit
// depth is unavailable the choice falls back to 24 bits.
void CFileSaveDlog::UpdateControls()
{
    std::string filter = m_nFilterIndex < int(m_filters.size()) ? FilterName(m_filters[size_t(m_nFilterIndex)]) : "";
    m_bCompressionEnabled = IsOneOf(filter, {"JPEG", "JPG"});
    m_bBitDepthEnabled = IsOneOf(m_strDefaultType, {"TIFF", "TIF", "TKF"}) && m_nSourceBpp >= 25 &&
                         IsOneOf(filter, {"TIFF", "TIF"});
    if (!m_bBitDepthEnabled)
        m_nRadio = 0;
    for (QWidget* w : m_compressionControls)
        w->setEnabled(m_bCompressionEnabled);
    for (QWidget* w : m_bitDepthControls)
        w->setEnabled(m_bBitDepthEnabled);
    // The radio pointers are set only while RunDialog's panel exists.
    if (m_pRadio24 && m_pRadio48) {
        m_pRadio24->setChecked(m_nRadio == 0);
        m_pRadio48->setChecked(m_nRadio == 1);
    }
}

// Only the 48-bit button's toggle is handled. Both radios sit in one parent and are mutually
// exclusive, so checking 24 bits unchecks 48 and reports false.
QWidget* CFileSaveDlog::BuildPanel()
{
    auto* panel = new QWidget;
    auto* row = new QHBoxLayout(panel);
    auto* label = new QLabel("Compression:");
    auto* low = new QLabel("Low");
    m_pSlider = new QSlider(Qt::Horizontal);
    m_pSlider->setRange(1, 100);
    m_pSlider->setValue(m_nSliderPos);
    auto* high = new QLabel("High");
    m_pValue = new QLabel(QString::number(m_nSliderPos));
    m_pValue->setMinimumWidth(m_pValue->fontMetrics().horizontalAdvance("100") + 4);
    auto* bit = new QLabel("bit");
    m_pRadio24 = new QRadioButton("24Bit");
    m_pRadio48 = new QRadioButton("48Bit");
    for (QWidget* w : {static_cast<QWidget*>(label), static_cast<QWidget*>(low), static_cast<QWidget*>(m_pSlider),
                       static_cast<QWidget*>(high), static_cast<QWidget*>(m_pValue)})
        row->addWidget(w);
    row->addSpacing(16);
    row->addWidget(bit);
    row->addWidget(m_pRadio24);
    row->addWidget(m_pRadio48);
    row->addStretch(1);
    m_compressionControls = {label, low, m_pSlider, high, m_pValue};
    m_bitDepthControls = {bit, m_pRadio24, m_pRadio48};
    // Using the panel as context drops the connection when the panel is destroyed with the dialog.
    QObject::connect(m_pSlider, &QSlider::valueChanged, panel, [this](int v) { OnSliderMoved(v); });
    QObject::connect(m_pRadio48, &QRadioButton::toggled, panel, [this](bool on) {
        if (m_bBitDepthEnabled)
            m_nRadio = on ? 1 : 0;
    });
    UpdateControls();
    return panel;
}

BOOL CFileSaveDlog::RunDialog(std::string& path, int& filterIndex)
{
    QWidget* parent = m_pParent && m_pParent->m_hWnd ? m_pParent->m_hWnd->window() : nullptr;
    CByteFileDialog dlg(parent);
    // The dialog's own check would test the name before its extension is completed, so the
    // question is asked in DoModal instead.
    dlg.setOption(QFileDialog::DontConfirmOverwrite); // asked once the extension is complete
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    QStringList names;
    for (const FileFilterEntry& e : m_filters)
        names << QString::fromStdString(QtFilterLine(e));
    dlg.setNameFilters(names);
    if (m_nFilterIndex < names.size())
        dlg.selectNameFilter(names[m_nFilterIndex]);
    if (!path.empty())
        dlg.Start(ParentFolderOf(path), LastNameOf(path));
    QWidget* panel = BuildPanel();
    // A grid layout gets the panel as a new full-width bottom row. Otherwise the panel is only
    // parented, so it is still destroyed with the dialog.
    if (auto* grid = qobject_cast<QGridLayout*>(dlg.layout()))
        grid->addWidget(panel, grid->rowCount(), 0, 1, grid->columnCount());
    else
        panel->setParent(&dlg);
    QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg, [this, names](const QString& f) { OnFilterChanged(int(names.indexOf(f))); });
    // An accepted dialog with no chosen path counts as cancelled, and path and filterIndex are
    // left untouched.
    const bool accepted = ExecFileDialog(dlg) == QDialog::Accepted && !dlg.ChosenPath().empty();
    if (accepted) {
        path = dlg.ChosenPath();
        filterIndex = int(names.indexOf(dlg.selectedNameFilter()));
    }
    // The panel's widgets went with the dialog.
    m_pSlider = nullptr;
    m_pValue = nullptr;
    m_pRadio24 = m_pRadio48 = nullptr;
    // DoModal calls OnFilterChanged next, and UpdateControls must not reach widgets that are
    // already destroyed.
    m_compressionControls.clear();
    m_bitDepthControls.clear();
    return accepted ? TRUE : FALSE;
}

BOOL CFileSaveDlog::ConfirmReplace(const std::string& path)
{
    std::string text = LastNameOf(path) + "\n" + std::string(res::String(IDS_REPLACE_FILE));
    return AfxMessageBox(text, MB_OKCANCEL) == IDOK;
}

// Refusing to replace reopens the dialog at the completed name. Cancel returns without setting
// m_strPath or the caller's quality.
int CFileSaveDlog::DoModal()
{
    std::string path = m_strFileName;
    for (;;) {
        int index = m_nFilterIndex;
        if (!RunDialog(path, index))
            return IDCANCEL; // the caller's quality stays as it was
        // The extension follows the filter actually selected; an unknown filter keeps the previous
        // one.
        OnFilterChanged(index);
        const std::vector<std::string> none;
        const auto& patterns = m_nFilterIndex < int(m_filters.size()) ? m_filters[size_t(m_nFilterIndex)].patterns : none;
        std::string completed = CompleteExtension(path, patterns);
        // A filesystem error counts as "does not exist" instead of throwing.
        std::error_code ec;
        if (std::filesystem::exists(completed, ec) && !ConfirmReplace(completed)) {
            path = completed;
            continue;
        }
        m_strPath = completed;
        if (m_pQuality)
            *m_pQuality = m_nQuality;
        return IDOK;
    }
}
