/*
 * Keeps menus as in-memory item lists that are built by hand or from registered resource tables,
 * and shows them as Qt popups. TrackPopupMenu sends WM_INITMENUPOPUP and then asks the installed
 * chooser, or builds a QMenu through Populate and runs it modally while it is recorded as the open
 * popup for EndMenu. The chosen id is checked against the item tree and posted as WM_COMMAND or
 * WM_SYSCOMMAND. While a popup is open, key and mouse input goes first to the filter set with
 * SetMessageFilter, cascades refill on each show, and highlighting sends WM_MENUSELECT to the
 * owner.
 */
#include "platform/framework/menu.h"

#include "platform/framework/wnd.h"
#include "platform/framework/wnd_bridge.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>

#include <algorithm>
#include <map>

namespace {
// When non-null, TrackPopupMenu takes the command from this instead of showing a Qt menu.
CMenu::Chooser g_chooser = nullptr;
CMenu::MessageFilterProc g_filter = nullptr;
// The innermost popup inside exec; QPointer turns null if that menu is destroyed.
QPointer<QMenu> g_openPopup;

// Resource id to item tree; a function-local static, so it exists before any registration runs.
std::map<UINT, std::vector<MenuResourceItem>>& MenuResources()
{
    static std::map<UINT, std::vector<MenuResourceItem>> menus;
    return menus;
}

// Hands the input of an open popup to the process's message filter first.
class MenuInputFilter : public QObject {
public:
    // The event is swallowed only when a filter is set, the event is one of the four kinds, it
    // translates to a MSG, and the filter returns nonzero.
    bool eventFilter(QObject* obj, QEvent* e) override
    {
        if (!g_filter)
            return false;
        auto* w = qobject_cast<QWidget*>(obj);
        MSG msg;
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
            if (!fwdetail::TranslateEvent(nullptr, w, e, msg))
                return false;
            break;
        default: return false;
        }
        // For mouse events lParam is overwritten with the global screen position, whatever
        // TranslateEvent stored there.
        if (e->type() != QEvent::KeyPress) {
            QPoint g = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
            msg.lParam = MAKELPARAM(g.x(), g.y());
        }
        return g_filter(MSGF_MENU, &msg) != FALSE;
    }
};

// The text a popup shows: "&&" stays a literal ampersand, one "&" marks the mnemonic.
QString ActionText(const std::string& text) { return QString::fromStdString(text); }

// Fills a Qt menu from the menu's entries; a cascade fills itself when it opens.
void Populate(QMenu* qm, CMenu* menu, CWnd* owner, MenuInputFilter* filter)
{
    // Cleared first because aboutToShow refills the same QMenu on every opening.
    qm->clear();
    int pos = 0;
    for (const CMenu::Item& i : menu->Items()) {
        // Positions count separators too, so here matches the index used by the by-position calls
        // and WM_INITMENUPOPUP.
        const int here = pos++;
        if (i.flags & MF_SEPARATOR) {
            qm->addSeparator();
            continue;
        }
        // An MF_POPUP entry with no popup pointer falls through and becomes a plain command
        // action.
        if ((i.flags & MF_POPUP) && i.popup) {
            auto* sub = new QMenu(ActionText(i.text), qm);
            sub->installEventFilter(filter);
            CMenu* child = i.popup;
            // The lambda holds raw pointers, so child and owner must outlive the QMenu.
            QObject::connect(sub, &QMenu::aboutToShow, sub, [sub, child, owner, filter, here]() {
                if (owner)
                    owner->SendMessage(WM_INITMENUPOPUP, WPARAM(child), MAKELPARAM(here, 0));
                Populate(sub, child, owner, filter);
            });
            QAction* a = qm->addMenu(sub);
            a->setEnabled(!(i.flags & (MF_GRAYED | MF_DISABLED)));
            // Bit 32 marks a cascade and the low bits hold its position; the third entry gives
            // 0x100000002. Command ids are UINTs, so they never set that bit.
            a->setData(QVariant::fromValue<qulonglong>(0x100000000ULL | UINT(here)));
            continue;
        }
        QAction* a = qm->addAction(ActionText(i.text));
        a->setData(QVariant::fromValue<qulonglong>(i.id));
        a->setEnabled(!(i.flags & (MF_GRAYED | MF_DISABLED)));
        // Only checked items are made checkable, so unchecked ones show no check box.
        a->setCheckable((i.flags & MF_CHECKED) != 0);
        a->setChecked((i.flags & MF_CHECKED) != 0);
    }
    // A cascade fills itself again each time it opens: wire its hover once.
    if (owner && !qm->property("qr_hoverWired").toBool()) {
        qm->setProperty("qr_hoverWired", true);
        QObject::connect(qm, &QMenu::hovered, qm, [qm, menu, owner](QAction* a) {
            // Qt tells the menus a cascade opened from of its highlight too;
            // the cascade tells it itself, as the one the highlight is in.
            if (a && !qm->actions().contains(a))
                return;
            // A null action (highlight left the menu) gives d = 0, so WM_MENUSELECT carries id 0
            // and no flags; otherwise the low word is the id or cascade position.
            const qulonglong d = a ? a->data().toULongLong() : 0;
            const bool popup = (d & 0x100000000ULL) != 0;
            UINT flags = popup ? UINT(MF_POPUP) : 0u;
            if (a && !a->isEnabled())
                flags |= MF_GRAYED;
            if (QPointer<QMenu>(qm))
                owner->SendMessage(WM_MENUSELECT, MAKEWPARAM(int(d & 0xFFFF), int(flags)), LPARAM(menu));
        });
    }
}
} // namespace

void RegisterMenuResource(UINT nID, std::vector<MenuResourceItem> items) { MenuResources()[nID] = std::move(items); }

// An unknown id returns FALSE with the menu untouched; otherwise the menu is rebuilt from scratch.
BOOL CMenu::LoadMenu(UINT nIDResource)
{
    auto it = MenuResources().find(nIDResource);
    if (it == MenuResources().end())
        return FALSE;
    DestroyMenu();
    CreateMenu();
    // The generic lambda passes itself in to recurse; owner stays the root, so every nested CMenu
    // lives in the root's m_ownedPopups until DestroyMenu or the next LoadMenu.
    auto fill = [](auto& self, CMenu* menu, const std::vector<MenuResourceItem>& items, CMenu* owner) -> void {
        for (const MenuResourceItem& r : items) {
            // An entry is a cascade if it has children or MF_POPUP; only its grayed and disabled
            // bits are kept, with id 0.
            if (!r.popup.empty() || (r.flags & MF_POPUP)) {
                auto sub = std::make_unique<CMenu>();
                sub->CreatePopupMenu();
                self(self, sub.get(), r.popup, owner);
                menu->m_items.push_back(Item{MF_POPUP | (r.flags & (MF_GRAYED | MF_DISABLED)), 0, r.text, sub.get()});
                owner->m_ownedPopups.push_back(std::move(sub));
            } else {
                menu->AppendMenu(r.flags, r.id, r.text);
            }
        }
    };
    fill(fill, this, it->second, this);
    return TRUE;
}

// The previous filter is returned so a caller can put it back.
CMenu::MessageFilterProc CMenu::SetMessageFilter(MessageFilterProc proc)
{
    MessageFilterProc old = g_filter;
    g_filter = proc;
    return old;
}

// Only the innermost popup closes; its exec then returns no action, so nothing is chosen.
void CMenu::EndMenu()
{
    if (g_openPopup)
        g_openPopup->close();
}

QMenu* CMenu::GetOpenPopup() { return g_openPopup.data(); }

CMenu::CMenu() = default;
CMenu::~CMenu() = default;

void CMenu::SetChooser(Chooser chooser) { g_chooser = chooser; }

BOOL CMenu::CreatePopupMenu()
{
    // Owned cascades are kept; only DestroyMenu frees them.
    m_items.clear();
    m_bCreated = TRUE;
    return TRUE;
}

BOOL CMenu::DestroyMenu()
{
    m_items.clear();
    m_ownedPopups.clear();
    m_bCreated = FALSE;
    return TRUE;
}

BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, const std::string& text)
{
    m_items.push_back(Item{nFlags, UINT(nIDNewItem), text, nullptr});
    return TRUE;
}

// Only by-position inserts are done; a position past the end appends.
BOOL CMenu::InsertMenu(UINT nPosition, UINT nFlags, UINT_PTR nIDNewItem, const std::string& text)
{
    if (!(nFlags & MF_BYPOSITION))
        return FALSE;
    const size_t at = std::min<size_t>(nPosition, m_items.size());
    m_items.insert(m_items.begin() + std::ptrdiff_t(at), Item{nFlags & ~UINT(MF_BYPOSITION), UINT(nIDNewItem), text, nullptr});
    return TRUE;
}

BOOL CMenu::ModifyMenu(UINT nPosition, UINT nFlags, UINT_PTR nIDNewItem, const std::string& text)
{
    // Cascades cannot be modified; a by-command lookup can reach into a cascade and change an item
    // there.
    Item* i = Find(nPosition, nFlags & MF_BYPOSITION);
    if (!i || (i->flags & MF_POPUP))
        return FALSE;
    *i = Item{nFlags & ~UINT(MF_BYPOSITION), UINT(nIDNewItem), text, nullptr};
    return TRUE;
}

BOOL CMenu::DeleteMenu(UINT nPosition, UINT nFlags)
{
    if (nFlags & MF_BYPOSITION) {
        if (nPosition >= m_items.size())
            return FALSE;
        m_items.erase(m_items.begin() + std::ptrdiff_t(nPosition));
        return TRUE;
    }
    // Unlike Find, a by-command delete searches this level only.
    for (size_t i = 0; i < m_items.size(); ++i)
        if (!(m_items[i].flags & (MF_SEPARATOR | MF_POPUP)) && m_items[i].id == nPosition) {
            m_items.erase(m_items.begin() + std::ptrdiff_t(i));
            return TRUE;
        }
    return FALSE;
}

// By position indexes this level only; by command, this level is searched first and then each
// cascade depth-first, and the first match wins.
CMenu::Item* CMenu::Find(UINT nID, UINT nFlags)
{
    if (nFlags & MF_BYPOSITION)
        return nID < m_items.size() ? &m_items[nID] : nullptr;
    for (Item& i : m_items)
        if (!(i.flags & (MF_SEPARATOR | MF_POPUP)) && i.id == nID)
            return &i;
    // A command is found in the cascades too.
    for (Item& i : m_items)
        if ((i.flags & MF_POPUP) && i.popup && i.popup != this)
            if (Item* found = i.popup->Find(nID, nFlags))
                return found;
    return nullptr;
}

const CMenu::Item* CMenu::Find(UINT nID, UINT nFlags) const { return const_cast<CMenu*>(this)->Find(nID, nFlags); }

// nEnable also picks the lookup mode through MF_BYPOSITION; the old grayed and disabled bits are
// returned, or UINT(-1) if no item matches.
UINT CMenu::EnableMenuItem(UINT nID, UINT nEnable)
{
    Item* i = Find(nID, nEnable);
    if (!i)
        return UINT(-1);
    UINT old = i->flags & (MF_GRAYED | MF_DISABLED);
    i->flags = (i->flags & ~(MF_GRAYED | MF_DISABLED)) | (nEnable & (MF_GRAYED | MF_DISABLED));
    return old;
}

UINT CMenu::CheckMenuItem(UINT nID, UINT nCheck)
{
    Item* i = Find(nID, nCheck);
    if (!i)
        return UINT(-1);
    UINT old = i->flags & MF_CHECKED;
    i->flags = (i->flags & ~MF_CHECKED) | (nCheck & MF_CHECKED);
    return old;
}

UINT CMenu::GetMenuState(UINT nID, UINT nFlags) const
{
    const Item* i = Find(nID, nFlags);
    return i ? i->flags : UINT(-1);
}

// Out-of-range positions and cascades give UINT(-1).
UINT CMenu::GetMenuItemID(int nPos) const
{
    if (nPos < 0 || nPos >= int(m_items.size()))
        return UINT(-1);
    const Item& i = m_items[size_t(nPos)];
    return (i.flags & MF_POPUP) ? UINT(-1) : i.id;
}

CMenu* CMenu::GetSubMenu(int nPos) const
{
    if (nPos < 0 || nPos >= int(m_items.size()))
        return nullptr;
    return m_items[size_t(nPos)].popup;
}

UINT CMenu::TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd, const RECT*)
{
    if (pWnd)
        pWnd->SendMessage(WM_INITMENUPOPUP, WPARAM(this), MAKELPARAM(0, m_bSysMenu ? 1 : 0));
    UINT chosen = 0;
    if (g_chooser) {
        chosen = g_chooser(this);
    } else {
        MenuInputFilter filter;
        QMenu menu(pWnd ? pWnd->m_hWnd : nullptr);
        menu.installEventFilter(&filter);
        Populate(&menu, this, pWnd, &filter);
        // Saving and restoring keeps EndMenu aimed at the enclosing popup once a nested one
        // returns.
        QPointer<QMenu> outer = g_openPopup;
        g_openPopup = &menu;
        QAction* a = menu.exec(QPoint(x, y));
        g_openPopup = outer;
        // A cascade action carries the marker bit and never counts as a choice.
        if (a && !(a->data().toULongLong() & 0x100000000ULL))
            chosen = UINT(a->data().toULongLong());
    }
    if (pWnd)
        pWnd->SendMessage(WM_EXITMENULOOP, 0, 0);
    // A result from the chooser is checked too: an id missing from the tree, or a disabled one,
    // gives 0 after WM_EXITMENULOOP has already been sent.
    if (chosen) {
        const Item* it = Find(chosen, MF_BYCOMMAND);
        if (!it || (it->flags & (MF_GRAYED | MF_DISABLED)))
            return 0;
    }
    // Posted only without TPM_RETURNCMD; the return value is the same either way.
    if (!(nFlags & TPM_RETURNCMD) && chosen && pWnd)
        pWnd->PostMessage(m_bSysMenu ? WM_SYSCOMMAND : WM_COMMAND, chosen, 0);
    return chosen;
}

void CMenuCmdUI::Enable(BOOL bOn)
{
    CCmdUI::Enable(bOn);
    if (m_pMenu)
        m_pMenu->EnableMenuItem(m_nID, bOn ? MF_ENABLED : MF_GRAYED);
}

void CMenuCmdUI::SetText(const std::string& text)
{
    // The grayed, disabled and checked bits are carried into the replacement item; ModifyMenu
    // leaves a cascade at this index unchanged.
    if (m_pMenu && m_nIndex < UINT(m_pMenu->GetMenuItemCount()))
        m_pMenu->ModifyMenu(m_nIndex, MF_BYPOSITION | (m_pMenu->Items()[m_nIndex].flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED)),
                            m_nID, text);
}

void CMenuCmdUI::SetCheck(int nCheck)
{
    CCmdUI::SetCheck(nCheck);
    if (m_pMenu)
        m_pMenu->CheckMenuItem(m_nID, nCheck ? MF_CHECKED : MF_UNCHECKED);
}
