/*
 * Records what a popup menu's owner does while the menu is open, then closes the menu so that the
 * call that opened it can return. SpyProc sits in front of the owner's window procedure: opening
 * lists the entries, measuring and drawing fill in sizes and ink, and the idle message takes a
 * requested photo and ends the menu. OwnerDrawingFault judges the record afterwards. The record is
 * a global that each new Spy clears, so use one Spy at a time.
 */
#include "support/menu_spy.h"
#include "support/e2e.h"
#include <commctrl.h>

namespace menuspy {
namespace {

Seen g_Seen;
UINT_PTR g_Fallback = 0;
std::wstring g_PhotoPath;

// Runs when no idle message ended the menu within 20 s, so that a test does not hang in the menu's
// loop. A timer repeats until killed, hence KillTimer.
void CALLBACK EndMenuAfterLongWait(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    g_Fallback = 0;
    EndMenu();
}

// The pointer leads into g_Seen.items and is good only until an item is added or the record is
// reset.
Item* ItemOf(UINT id) {
    for (Item& item : g_Seen.items)
        if (item.id == id) return &item;
    return nullptr;
}

// Lets the owner paint the item into a bitmap of the test's own, filled with a
// colour no painter uses, and counts the ink drawn over the item's background.
int InkOfOwnerPainting(HWND window, WPARAM wParam, const DRAWITEMSTRUCT& real) {
    const int width = real.rcItem.right - real.rcItem.left;
    const int height = real.rcItem.bottom - real.rcItem.top;
    if (width <= 0 || height <= 0) return 0;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // Reaches to the item's right and bottom, not just its size, so the owner can paint at the
    // real coordinates: an item from 2,20 to 200,42 needs 200 by 42. It is made from the screen's
    // DC because a new memory DC is monochrome.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, real.rcItem.right, real.rcItem.bottom);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    constexpr COLORREF kUnpainted = RGB(1, 254, 3);
    HBRUSH fill = CreateSolidBrush(kUnpainted);
    RECT all = {0, 0, real.rcItem.right, real.rcItem.bottom};
    FillRect(dc, &all, fill);
    DeleteObject(fill);
    DRAWITEMSTRUCT copy = real;
    copy.hDC = dc;
    // Passes the copy on behind SpyProc, so the spy does not see its own request.
    DefSubclassProc(window, WM_DRAWITEM, wParam, reinterpret_cast<LPARAM>(&copy));
    // Ink: what differs from the background the owner gave the item's corner.
    const COLORREF background = GetPixel(dc, real.rcItem.left, real.rcItem.top);
    int ink = 0;
    for (int y = real.rcItem.top; y < real.rcItem.bottom; ++y)
        for (int x = real.rcItem.left; x < real.rcItem.right; ++x)
            if (GetPixel(dc, x, y) != background) ++ink;
    if (background == kUnpainted) ink = 0;   // no background of its own: not the owner's painting
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return ink;
}

LRESULT CALLBACK SpyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    switch (message) {
    case WM_INITMENUPOPUP: {
        HMENU menu = reinterpret_cast<HMENU>(wParam);
        g_Seen.opened = true;
        // Read before the message reaches the owner, so changes the owner makes on opening are not
        // in the list.
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            wchar_t text[128] = {};
            MENUITEMINFOW info = {};
            info.cbSize = sizeof(info);
            info.fMask = MIIM_ID | MIIM_FTYPE | MIIM_STATE | MIIM_STRING;
            info.dwTypeData = text;
            info.cch = 128;
            GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
            // A separator counts as greyed with some menus: only items are compared.
            bool separator = (info.fType & MFT_SEPARATOR) != 0;
            g_Seen.entries.push_back({separator ? 0 : info.wID, text, !separator && (info.fState & MFS_GRAYED) != 0,
                                      (info.fType & MFT_OWNERDRAW) != 0});
        }
        g_Seen.defaultId = GetMenuDefaultItem(menu, FALSE, 0);
        g_Fallback = SetTimer(nullptr, 0, 20000, EndMenuAfterLongWait);
        break;
    }
    case WM_MEASUREITEM: {
        auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        if (!item || item->CtlType != ODT_MENU) break;
        // The owner writes the size into the structure, so it must answer before the size is
        // recorded.
        LRESULT result = DefSubclassProc(window, message, wParam, lParam);
        if (!ItemOf(item->itemID)) g_Seen.items.push_back({item->itemID, item->itemWidth, item->itemHeight});
        return result;
    }
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (!item || item->CtlType != ODT_MENU) break;
        // Negative ink means not counted yet, so later repaints are not counted again. The message
        // then goes on for the real painting.
        if (Item* seen = ItemOf(item->itemID); seen && seen->ink < 0) seen->ink = InkOfOwnerPainting(window, wParam, *item);
        break;
    }
    case WM_ENTERIDLE:
        // The menu is shown and painted and waits for the user.
        if (wParam == MSGF_MENU) {
            if (!g_PhotoPath.empty()) {
                // The photo comes before EndMenu, while the menu's window still shows.
                g_Seen.photographed = e2e::SaveScreenshot(g_PhotoPath.c_str(), reinterpret_cast<HWND>(lParam));
                g_PhotoPath.clear();
            }
            if (g_Fallback) KillTimer(nullptr, g_Fallback);
            g_Fallback = 0;
            EndMenu();
        }
        break;
    default: break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

}  // namespace

std::string OwnerDrawingFault(const Seen& seen) {
    if (!seen.opened) return "no menu opened";
    // Faults add up: an entry 7 that is not owner-drawn and an owner-drawn 8 never measured give
    // "item 7 is not owner-drawn; item 8 was not measured by its owner; ".
    std::string fault;
    for (const Entry& entry : seen.entries) {
        if (!entry.id) continue;
        const std::string name = "item " + std::to_string(entry.id);
        if (!entry.ownerDrawn) {
            fault += name + " is not owner-drawn; ";
            continue;
        }
        const Item* item = nullptr;
        for (const Item& candidate : seen.items)
            if (candidate.id == entry.id) item = &candidate;
        if (!item || !item->width || !item->height) fault += name + " was not measured by its owner; ";
        else if (item->ink <= 0) fault += name + " was not painted by its owner; ";
    }
    return fault;
}

Spy::Spy(HWND owner) : owner_(owner) {
    g_Seen = Seen{};
    SetWindowSubclass(owner_, SpyProc, 0x5079, 0);
}

Spy::~Spy() { RemoveWindowSubclass(owner_, SpyProc, 0x5079); }

void Spy::Reset() { g_Seen = Seen{}; }

void Spy::PhotographNextAs(const std::wstring& pngPath) { g_PhotoPath = pngPath; }

// Refers to the live record, which the next menu or a Reset changes.
const Seen& Spy::seen() const { return g_Seen; }

}  // namespace menuspy
