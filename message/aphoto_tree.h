/*
 * Declares the window that shows a message's comment tree and works over a CAPhotoTreeModel. Its
 * public query and edit calls forward straight to the model. The window itself owns painting, text
 * measuring, scrolling and the two in-place edit boxes. The model reaches the window only through
 * the private CAPhotoTreeListener overrides, so changes made through the forwarding calls or
 * through Model() are repainted and re-laid-out there. Create must succeed before the painting,
 * editing and scrolling members are used.
 */
#pragma once

#include "message/ano_commands.h"
#include "message/aphoto_tree_model.h"
#include "platform/framework/controls.h"
#include "platform/framework/wnd.h"
#include "platform/gdi/gdi_object.h"

#include <memory>
#include <string>
#include <vector>

class CAPhotoContent;
class CDC;
class QScrollBar;

// These ids are fixed values that the parent sees, so changing one changes what the parent's
// WM_COMMAND and WM_NOTIFY handlers receive.
enum : UINT { IDC_TREEEDIT = 1050, IDC_COMMENTTREE = 1051, IDC_FOUNDTEXT = 2365 };

// The comment tree of a message: comment cards in a column, indented by depth
// and joined by tree lines, each with a selection box. It paints, hit-tests
// and scrolls itself over CAPhotoTreeModel, edits a comment's text in place,
// moves top-level threads by drag and shows search hits; its parent hears of
// everything through WM_NOTIFY (the model's codes) and WM_COMMAND.
class CAPhotoTree : public CWnd, private CAPhotoTreeListener {
    DECLARE_DYNAMIC(CAPhotoTree)
    DECLARE_MESSAGE_MAP()
public:
    // Text comments longer than this are cut while typed.
    static constexpr size_t kMaxEditChars = 512;
    static constexpr UINT kCardFormat = 0x2850;  // word break, expand tabs, no prefix, edit control
    static constexpr UINT kMeasureFormat = 0x2C50; // the same, measuring
    static constexpr COLORREF kBackColor = RGB(255, 255, 255);

    CAPhotoTree();
    ~CAPhotoTree() override;

    BOOL Create(DWORD style, const RECT& rect, CWnd* pParent, UINT nID);
    // The pointer is not owned, and SendCommandToTarget sends to it. The caller must keep that
    // window alive for as long as the tree may send.
    void SetCommandTarget(CWnd* pWnd) { m_pCommandTarget = pWnd; }
    // The pointer is only stored here and is not owned by the tree.
    void SetEditExemptWindow(CWnd* pWnd) { m_pEditExempt = pWnd; }
    void SetReadOnly(BOOL bReadOnly) { m_bReadOnly = bReadOnly; }
    void SetHoverTracking(BOOL bTrack) { m_bHoverTracking = bTrack; }
    void SetShowCaption(BOOL bShow);
    BOOL GetShowCaption() const { return m_model.GetShowCaption(); }

    // Gives direct access to the model, and every inline forward below is a thin wrapper over it.
    CAPhotoTreeModel& Model() { return m_model; }
    const CAPhotoTreeModel& Model() const { return m_model; }

    // Queries and content, as the model gives them.
    int GetCount() const { return m_model.GetCount(); }
    // Two numberings meet in this class. An "item" is a node handle for which 0 means none (see
    // m_nEditItem), while an "index" is a 0-based position, as taken by GetRecordAt, EnsureVisible
    // and FindNext.
    BOOL HasNodes() const { return m_model.HasNodes(); }
    const CAnoRecord& GetRecord(int item) const { return m_model.GetRecord(item); }
    const CAnoRecord& GetRecordAt(int index) const { return m_model.GetRecordAt(index); }
    int GetDepth(int item) const { return m_model.GetDepth(item); }
    int GetKind(int item) const { return m_model.GetKind(item); }
    int GetCurrent() const { return m_model.GetCurrent(); }
    int GetHotItem() const { return m_model.GetHotItem(); }
    int GetFirstSelected() const { return m_model.GetFirstSelected(); }
    int GetSelectedCount() const { return m_model.GetSelectedCount(); }
    BOOL IsSelected(int item) const { return m_model.IsSelected(item); }
    UINT GetSelectState(int item) const { return m_model.GetSelectState(item); }
    BOOL CollectSelectedIndices(std::vector<int>& indices) const { return m_model.CollectSelectedIndices(indices); }
    void CollectSelectedItems(std::vector<int>& items) const { m_model.CollectSelectedItems(items); }
    int GetNextItem(int item, UINT code) const { return m_model.GetNextItem(item, code); }
    int GetRootItem(int item) const { return m_model.GetRootItem(item); }
    int GetParentItem(int item) const { return m_model.GetParentItem(item); }
    int GetChildItem(int item) const { return m_model.GetChildItem(item); }
    int GetTopLevelCount() const { return m_model.GetTopLevelCount(); }
    int GetThreadSize(int k) const { return m_model.GetThreadSize(k); }
    std::string GetItemText(int item) const { return m_model.GetItemText(item); }
    std::string GetDisplayText(int item) const { return m_model.GetDisplayText(item); }
    CRect GetItemRect(int item) const { return m_model.GetItemRect(item); }
    // An edit box may exist while no item is being edited. Only the pair of a live box and a
    // nonzero item counts as editing.
    BOOL IsEditing() const { return m_pLabelEdit && m_nEditItem != 0; }
    BOOL HasFocus() const;
    // Returns null whenever IsEditing is false, even if m_pLabelEdit still holds a window.
    CEdit* GetLabelEdit() const { return IsEditing() ? m_pLabelEdit.get() : nullptr; }
    CEdit* GetFoundTextBox() const { return m_pFoundBox.get(); }
    // Returns an item handle, which is 0 while no found-text box is showing.
    int GetFoundTextItem() const { return m_nFoundItem; }

    BOOL LoadRecords(const CAPhotoContent& content);
    BOOL CollectRecords(CAPhotoContent& content) const { return m_model.CollectRecords(content); }
    int InsertNode(const CAnoRecord& record, int parent);
    // Passing FALSE for relayout leaves the card positions as they were. This suits callers that
    // change several records and then lay out once.
    void SetNodeRecord(int item, const CAnoRecord& record, BOOL relayout) { m_model.SetNodeRecord(item, record, relayout); }
    BOOL DeleteNode(int item) { return m_model.DeleteNode(item); }
    BOOL DeleteAllNodes() { return m_model.DeleteAllNodes(); }
    BOOL DeleteSelectedNodes() { return m_model.DeleteSelectedNodes(); }
    void SetSelectState(int item, UINT state, BOOL notify) { m_model.SetSelectState(item, state, notify); }
    void SelectAll(BOOL notify) { m_model.SelectAll(notify); }
    void ToggleSelect(int item) { m_model.ToggleSelect(item); }
    // The erase flag is passed on to the model, which decides through TreeRedraw whether the old
    // current card's background is repainted.
    BOOL SetCurrent(int item, BOOL notify, BOOL erase) { return m_model.SetCurrent(item, notify, erase); }
    void SetHot(int item, BOOL erase) { m_model.SetHot(item, erase); }

    BOOL StartCommentEdit();
    void EndCommentEdit();
    // 0-based index of the comment where a match now shows, or -1.
    int FindNext(const std::string& text, BOOL down, BOOL caseSensitive, BOOL wildcards);
    void EnsureVisible(int index);

    // Paints the whole tree into dc, as the window shows it.
    void DrawTree(CDC& dc);

protected:
    void OnPaint() override;
    BOOL OnEraseBkgnd(CDC* pDC) override;
    void OnSize(UINT nType, int cx, int cy) override;
    void OnLButtonDown(UINT nFlags, CPoint point) override;
    void OnLButtonUp(UINT nFlags, CPoint point) override;
    void OnCaptureChanged(CWnd* pWnd) override;
    void OnLButtonDblClk(UINT nFlags, CPoint point) override;
    void OnRButtonDown(UINT nFlags, CPoint point) override;
    void OnMouseMove(UINT nFlags, CPoint point) override;
    BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt) override;
    void OnMouseLeave() override;
    void OnSetFocus(CWnd* pOld) override;
    void OnKillFocus(CWnd* pNew) override;
    void OnShowWindow(BOOL bShow, UINT nStatus) override;
    void OnSettingChange(UINT uFlags, const char* lpszSection) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    void TreeNotify(int code) override;
    void TreeRedraw(int item, bool erase) override;
    void TreeRedrawBox(int item) override;
    void TreeLayoutChanged() override;

    void DrawNode(CDC& dc, int item, bool erase);
    void DrawBox(CDC& dc, int item);
    void DrawLines(CDC& dc, int item, const CRect& band);
    // Measures without painting by using the window's private memory DC. When textArea is given,
    // it also receives the rectangle left for the comment's text inside the card.
    CRect MeasureCard(const CAnoRecord& record, const CRect& bound, CRect* textArea = nullptr);
    CRect TextArea(int item);
    void Relayout();
    void UpdateScrollBars();
    void ScrolledBy(int delta);
    void SendCommandToParent(UINT id);
    void SendCommandToTarget(UINT id);
    void LeaveHover();
    void OnLabelEditUpdate();
    void OnLabelEditKillFocus();
    void OpenFoundTextBox(int index, int start, int end);
    void CloseFoundTextBox();
    std::unique_ptr<CEdit> OpenEdit(UINT id, DWORD style, int item, const std::string& text);
    // The editor's ownership passes in here, and ended editors are parked in m_retired.
    void Retire(std::unique_ptr<CEdit> edit);

    CAPhotoTreeModel m_model;
    // A memory DC with its own bitmap, so card sizes can be measured at any time, also while no
    // paint DC exists.
    CDC m_measureDC;
    CBitmap m_measureBitmap;
    // Not owned by the tree, and null until set.
    QScrollBar* m_pVBar = nullptr;
    std::unique_ptr<CEdit> m_pLabelEdit;
    std::unique_ptr<CEdit> m_pFoundBox;
    std::vector<std::unique_ptr<CEdit>> m_retired; // editors ended, waiting to go
    CFont m_editFont;
    // Holds the handle of the item whose text is being edited, or 0 for none; IsEditing tests this
    // value.
    int m_nEditItem = 0;
    int m_nFoundItem = 0;
    BOOL m_bUpdateGuard = FALSE;
    BOOL m_bReadOnly = FALSE;
    BOOL m_bHoverTracking = TRUE;
    BOOL m_bSettingBar = FALSE;
    BOOL m_bInRelayout = FALSE;
    // These two windows are not owned by the tree and stay null unless their setters are called.
    CWnd* m_pEditExempt = nullptr;
    CWnd* m_pCommandTarget = nullptr;
};
