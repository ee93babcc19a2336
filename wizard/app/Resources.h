#pragma once
// Numbers of the program's windows, controls and pictures.

namespace orvane {

// Pictures (drawn at run time by SkinArt).
constexpr int IDB_SKIN = 195;         // background of the start screen and the sheet
constexpr int IDB_PAGE = 158;         // background of a page
constexpr int IDB_FINISH = 207;       // Finish, enabled on the last page
constexpr int IDC_SHEET_CURSOR = 270; // pointer over the sheet outside its buttons
constexpr int IDB_BALLOON_FIRST = 294;
constexpr int IDB_BALLOON_LAST = 308;

// Start screen (template 102).
constexpr int IDD_START = 102;
constexpr int IDC_START = 1101;
constexpr int IDC_CLOSE = 1102;
constexpr unsigned IDM_ABOUTBOX = 0x10; // system-menu command of the about item

// Wizard sheet (template 180).
constexpr int IDD_SHEET = 180;
constexpr int IDC_BACK = 1758;
constexpr int IDC_NEXT = 1061;
constexpr int IDC_FINISH = 1059;
constexpr int IDC_CANCEL = 1060;
constexpr int IDC_OPEN = 1397;
constexpr int IDC_PLAY = 1098;
constexpr int IDC_STOP = 1099;
constexpr int IDC_PAGE_AREA = 1412;

// The balloon window (template 292) and the resampling progress window (119).
constexpr int IDD_BALLOON = 292;
constexpr int IDD_PROGRESS = 119;

} // namespace orvane
