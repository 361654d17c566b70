#pragma once
/// What an image view shows in the status bar readout panes 4 to 8: labels, widths in
/// characters and texts, as plain functions of the view's state.
#include "image/geometry.h"

#include <array>
#include <string>

namespace tarnu {

class CDoc;
class CoordModel;
class CViewDisplay;

/// First and last readout pane of a view.
inline constexpr int kZoomPane = 4;
inline constexpr int kXPane = 5;
inline constexpr int kYPane = 6;
inline constexpr int kValuePane = 7;
inline constexpr int kLutPane = 8;

struct PaneSetup {
    std::string label;
    int width = 0; // characters
};

/// Labels and widths of panes 4..8 (index 0 is pane 4) for a document. coords is the model
/// whose map coordinates panes 5 and 6 show, or null for pixel numbers.
std::array<PaneSetup, 5> viewPaneSetup(CDoc& doc, const CoordModel* coords);

/// Pane 4: "%03d%%".
std::string zoomPaneText(int percent);
/// Panes 5 and 6: "%04d" of the pixel number, or the map coordinate of the pixel's position.
std::string positionPaneText(bool yAxis, int x, int y, const CoordModel* coords);
/// Panes 7 and 8 at pixel (x, y): the raw value ("?" for a null, "000" without image data)
/// and the stretch table entry of the display byte (the display byte without a stretch), both
/// joined by commas over the channels of a composite; 24-bit pixels as "rrr,ggg,bbb".
std::pair<std::string, std::string> valuePaneTexts(const CViewDisplay& display, int x, int y);

} // namespace tarnu
