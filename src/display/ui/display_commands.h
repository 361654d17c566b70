/*
 * Fixed command ids shared by image views and image frames, and the menu tables that register
 * them. Each CommandInfo row gives an id, a menu text with & before the mnemonic and an optional
 * tab-separated shortcut, a status tip, and then optional flags. Rows with id 0 and no texts sit
 * between groups in the Edit and Stretch tables. installDisplayUi registers each table under its
 * menu title, and the frame's own command table repeats many of these ids.
 */
#pragma once
/// Command ids and tables of image views and image frames.
#include "platform/command.h"

namespace tarnu {

namespace viewcmd {
// Ids are plain ints that the frame's handleCommand and updateCommand switch on, one case per id,
// so no two commands may share a value.
constexpr int kGreyPalette = 102;
constexpr int kZoom = 32769;
// These two have no row in the menu tables here; only the frame's table lists them, without menu
// text.
constexpr int kStretchLinear = 32775, kStretchLog = 32776;
constexpr int kAutoLinear = 32777, kEqualize = 32778, kGaussian = 32779, kStretchOptions = 32780;
// One id per selection mode; all five are checkable rows of the Edit menu.
constexpr int kBlock = 32781, kBox = 32782, kLine = 32783, kPoint = 32784, kPolyline = 32785;
// Consecutive on purpose: handleCommand passes id - kReflectX + 1 to Reflect, so X, Y and Both
// give 1, 2 and 3.
constexpr int kReflectX = 40014, kReflectY = 40015, kReflectBoth = 40016;
constexpr int kGoTo = 40020;
constexpr int kToggleColourBar = 40031;
// Both open a stretch document; handleCommand asks for a manual one only for kManualStretch.
constexpr int kViewStretch = 40032, kManualStretch = 40033;
constexpr int kSetCoords = 40034;
constexpr int kCoords = 40035;
// Its menu text names Del as the shortcut, and the frame enables it only when channel 0 of the
// active display has a stretch.
constexpr int kClearStretch = 40037;
// Like the colour bar toggle, its checked state comes from the frame: the scroll bar flag here,
// the bar's visibility there.
constexpr int kToggleScrollBars = 40063;
// Enabled, like the stretches, only for an 8-bit displayed image.
constexpr int kRedisplay = 40075;
constexpr int kFrameNotify = 40085;
constexpr int kPrint = 57607, kPrintDirect = 57608, kPrintPreview = 57609;
// Copy and Paste carry Ctrl+C and Ctrl+V in their menu text; the frame's handleCommand covers both
// paste ids but not kCopy.
constexpr int kCopy = 57634, kPaste = 57637, kPasteSpecial = 57639, kSelectAll = 57642;
// kSplit switches the frame between a single pane and a 2x2 grid.
constexpr int kNewWindow = 57648, kSplit = 57653;
} // namespace viewcmd

/// Edit menu: clipboard and selection.
inline constexpr CommandInfo kViewEditCommands[] = {
    {viewcmd::kCopy, "&Copy\tCtrl+C", "Copy the selection and put it on the Clipboard", false, true},
    {viewcmd::kPaste, "&Paste\tCtrl+V", "Insert Clipboard contents", false, true},
    {viewcmd::kPasteSpecial, "Paste &Special...", "Insert Clipboard contents in a chosen format"},
    {viewcmd::kSelectAll, "Select &All", "Select the whole image"},
    {0, nullptr, nullptr},
    {viewcmd::kBlock, "&Block", "Enable block selection", true, true},
    {viewcmd::kBox, "Bo&x", "Enable box selection", true, true},
    {viewcmd::kLine, "&Line", "Enable line selection", true, true},
    {viewcmd::kPoint, "P&oint", "Enable point selection", true, true},
    {viewcmd::kPolyline, "Pol&yline", "Enable polyline selection", true, true},
};

/// View menu: zoom, position and what the image frame shows.
inline constexpr CommandInfo kViewViewCommands[] = {
    {viewcmd::kZoom, "&Zoom...", "Change the zoom factor of the view", false, true},
    {viewcmd::kGoTo, "&Go To...", "Move the cursor or the selection to a position"},
    {viewcmd::kCoords, "C&oords", "Show map coordinates instead of pixel numbers", true},
    {viewcmd::kSetCoords, "Set Coo&rdinates...", "Change image coordinates"},
    {0, nullptr, nullptr},
    {viewcmd::kToggleColourBar, "Colour &Bar", "Show or hide the colour bar", true},
    {viewcmd::kToggleScrollBars, "Scroll B&ars", "Show or hide the scroll bars", true},
    {viewcmd::kSplit, "Sp&lit", "Split the window into panes or join them", true},
};

/// Reflect menu: reflections of the image document.
inline constexpr CommandInfo kViewReflectCommands[] = {
    {viewcmd::kReflectX, "in &X", "Reflect the image about its x-axis"},
    {viewcmd::kReflectY, "in &Y", "Reflect the image about its y-axis"},
    {viewcmd::kReflectBoth, "in &Both", "Reflect the image about both its axes"},
};

/// Stretch menu: the automatic stretches, clearing, the palette and redisplay of raw data.
inline constexpr CommandInfo kViewStretchCommands[] = {
    {viewcmd::kAutoLinear, "&Auto Linear", "Stretch the selection linearly between its percentiles"},
    {viewcmd::kEqualize, "&Equalize", "Stretch the selection by histogram equalisation"},
    {viewcmd::kGaussian, "&Gaussian", "Stretch the selection to a normal distribution"},
    {viewcmd::kClearStretch, "&Clear\tDel", "Clear the stretch of the view"},
    {viewcmd::kManualStretch, "&Manual", "Edit the stretch of the view as a curve"},
    {viewcmd::kViewStretch, "&View", "Show the stretch of the view as a curve"},
    {viewcmd::kGreyPalette, "&Grey Palette", "Turn the palette of the view grey"},
    {viewcmd::kStretchOptions, "&Options...", "Change the options of the automatic stretches"},
    {0, nullptr, nullptr},
    {viewcmd::kRedisplay, "Re&display...", "Redisplay image from raw data"},
};

/// File menu: printing.
inline constexpr CommandInfo kViewFileCommands[] = {
    {viewcmd::kPrint, "&Print...\tCtrl+P", "Print the active document", false, true},
    {viewcmd::kPrintPreview, "Print Pre&view", "Display full pages"},
};

/// Window menu.
inline constexpr CommandInfo kViewWindowCommands[] = {
    {viewcmd::kNewWindow, "&New Window", "Open another window for the active document"},
};

} // namespace tarnu
