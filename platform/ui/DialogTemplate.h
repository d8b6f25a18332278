#pragma once

// Dialog templates as tables: every control with its id, kind, text and rectangle in dialog
// units, as the resource scripts give them. The base units are fixed (6 x 13 pixels per 4 x 8
// dialog units), so a template gives the same pixel sizes on every machine and font.
//
//   constexpr DlgItem kItems[] = {
//       {1066, CtlKind::Progress, "", 7, 7, 158, 14, PBS_SMOOTH},
//       {-1, CtlKind::Static, "Time elapsed:", 7, 92, 256, 8},
//       {IDOK, CtlKind::DefPushButton, "OK", 210, 137, 53, 14},
//   };
//   constexpr DialogTemplate kDlg{202, "Batch fingerprint generation", 270, 158, kItems};
//   QRect r = DluToPixels(7, 7, 158, 14);        // (11, 11) 237 x 23
//
// CDialog (Dialog.h) builds the controls of its template; BuildControls does it for any widget.

#include <QRect>
#include <QSize>

#include <functional>
#include <map>
#include <span>

class QWidget;

enum class CtlKind {
    Static,    // text; SS_CENTER, SS_RIGHT, SS_SUNKEN, SS_NOTIFY
    GroupBox,  // a frame with a title, kept behind the controls it surrounds
    PushButton,
    DefPushButton,  // the default button (Enter)
    CheckBox,       // auto check box
    RadioButton,    // auto radio button; WS_GROUP starts a new group
    ComboBox,       // drop-down list; the height is that of the dropped list
    Edit,           // ES_NUMBER, ES_READONLY, ES_MULTILINE, ES_CENTER, ES_RIGHT
    Spin,           // up-down control; with UDS_AUTOBUDDY its buddy is the control before it
    Slider,         // TBS_VERT, TBS_AUTOTICKS, TBS_BOTH, TBS_TOP, TBS_NOTICKS
    Progress,       // PBS_SMOOTH
    ListBox,
    EtchedLine,  // etched horizontal line (a vertical one when taller than wide)
    Frame,       // black or sunken frame around nothing (placeholder of a view)
    Icon,        // the program's icon
    Custom,      // built by CDialog::CreateCustomControl (views, graphs)
};

// Style flags; the values are ours, the names those of the resource scripts.
inline constexpr unsigned WS_DISABLED = 1u << 0;
inline constexpr unsigned WS_HIDDEN = 1u << 1;  // the resource left out WS_VISIBLE
inline constexpr unsigned WS_GROUP = 1u << 2;
inline constexpr unsigned SS_CENTER = 1u << 3;
inline constexpr unsigned SS_RIGHT = 1u << 4;
inline constexpr unsigned SS_SUNKEN = 1u << 5;
inline constexpr unsigned SS_NOTIFY = 1u << 6;
inline constexpr unsigned SS_NOWORDWRAP = 1u << 7;
inline constexpr unsigned ES_NUMBER = 1u << 8;
inline constexpr unsigned ES_READONLY = 1u << 9;
inline constexpr unsigned ES_MULTILINE = 1u << 10;
inline constexpr unsigned ES_CENTER = 1u << 11;
inline constexpr unsigned ES_RIGHT = 1u << 12;
inline constexpr unsigned UDS_AUTOBUDDY =
    1u << 13;  // with UDS_SETBUDDYINT: the spin writes its number into the buddy
inline constexpr unsigned TBS_VERT = 1u << 14;
inline constexpr unsigned TBS_AUTOTICKS = 1u << 15;
inline constexpr unsigned TBS_BOTH = 1u << 16;
inline constexpr unsigned TBS_TOP = 1u << 17;  // ticks above (left of a vertical slider)
inline constexpr unsigned TBS_NOTICKS = 1u << 18;
inline constexpr unsigned PBS_SMOOTH = 1u << 19;
inline constexpr unsigned LBS_SORT = 1u << 20;
inline constexpr unsigned CBS_SORT = 1u << 21;
inline constexpr unsigned WS_BORDER = 1u << 22;

struct DlgItem {
    int id = -1;  // -1: a static that is never addressed
    CtlKind kind = CtlKind::Static;
    const char* text = "";  // '&' marks a mnemonic, "&&" is a literal '&'; class name for Custom
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
    unsigned style = 0;
};

struct DialogTemplate {
    int id = 0;
    const char* caption = "";
    int cx = 0;  // client size in dialog units
    int cy = 0;
    std::span<const DlgItem> items;
    bool child = false;  // a child panel placed inside another dialog
};

// Base units in pixels: horizontal per 4 dialog units, vertical per 8.
inline constexpr int kDialogBaseUnitX = 6;
inline constexpr int kDialogBaseUnitY = 13;

// MulDiv(value, base, div) rounded half away from zero.
int DluScale(int value, int base, int div);
// The pixel rectangle of a dialog-unit rectangle; each edge is converted on its own.
QRect DluToPixels(int x, int y, int cx, int cy);
QRect DluToPixels(const DlgItem& item);
// Client size in pixels of a template.
QSize DialogClientSize(const DialogTemplate& tpl);

// Height in pixels of a closed drop-down list, whatever the template height.
inline constexpr int kComboClosedHeight = 21;

// Creates the template's controls as absolutely placed children of parent in table order
// (which is the tab order) and records those with an id >= 0 in controls. Custom items are
// made by makeCustom (which may return nullptr to leave a frame in their place); the builder
// places them.
using CustomControlFactory = std::function<QWidget*(const DlgItem& item, QWidget* parent)>;
void BuildControls(QWidget* parent, const DialogTemplate& tpl, std::map<int, QWidget*>& controls,
                   const CustomControlFactory& makeCustom = {});

// The font of every dialog: a fixed pixel size, so texts fit the fixed base units.
class QFont;
QFont DialogFont();
