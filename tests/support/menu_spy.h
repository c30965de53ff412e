// Watches the popup menus a window owns, inside the test process: what a menu
// held when it opened and how its owner measured and painted its items.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

namespace menuspy {

struct Entry {
    UINT id;            // 0 for a separator
    std::wstring text;  // read as a string also where the item is owner-drawn
    bool greyed;
    bool ownerDrawn;
};

struct Item {
    UINT id;
    UINT width;         // as the owner measured it
    UINT height;
    int ink = -1;       // pixels the owner drew over the item's background; -1: never painted
};

struct Seen {
    bool opened = false;
    std::vector<Entry> entries;
    UINT defaultId = 0;
    std::vector<Item> items;   // every item the owner measured
    bool photographed = false;
};

// Empty when the menu is drawn as the program's menus are: every item that
// is not a separator owner-drawn, measured by the owner with a size, and
// painted by it with ink over its background; else what is not.
std::string OwnerDrawingFault(const Seen& seen);

// Subclasses the owner. Each menu it opens is recorded and closed once it has
// been shown and waits for input (or after a long wait, so that a test never
// hangs). Before each opening, Reset.
class Spy {
  public:
    explicit Spy(HWND owner);
    ~Spy();
    Spy(const Spy&) = delete;
    Spy& operator=(const Spy&) = delete;
    void Reset();
    // The next menu is photographed (its window on screen) as a PNG file
    // once it is shown.
    void PhotographNextAs(const std::wstring& pngPath);
    const Seen& seen() const;

  private:
    HWND owner_;
};

}  // namespace menuspy
