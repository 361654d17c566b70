/*
 * Moves the anchor and cursor of a histogram selection in class units, always clamped to the
 * existing classes, and turns a selection into status texts from a CHistDoc. Key moves convert
 * axis units into class steps through Step. Mouse handling expects Press, then Drag, then Release,
 * since Drag acts only while the press flag is set.
 */
#include "charts/hist_selection.h"

#include "charts/chart_axis.h"
#include "charts/hist_doc.h"

#include <algorithm>
#include <cmath>

namespace tarnu {
namespace {

// With zero classes the result is 0.
int clampClass(int cls, int classes) { return std::clamp(cls, 0, std::max(0, classes - 1)); }

} // namespace

int HistSelection::Step(double unit, double width) {
    if (!(width > 0) || !(unit > 0)) return 1;
    // The small epsilon stops a quotient that lands a hair above an integer from rounding up one
    // extra class. For example, unit 10 and width 3 give 4 classes.
    return std::max(1, static_cast<int>(std::ceil(unit / width - 1e-9)));
}

void HistSelection::MoveKey(Key key, int classes, double minor, double major, double width, bool ctrl, bool shift) {
    const int small = ctrl ? 1 : Step(minor, width);
    const int page = Step(major, width);
    int c = cursor;
    switch (key) {
    case Key::Left: c -= small; break;
    case Key::Right: c += small; break;
    case Key::PageUp: c -= page; break;
    case Key::PageDown: c += page; break;
    case Key::Home: c = 0; break;
    case Key::End: c = classes - 1; break;
    }
    // Every key, including End on an empty histogram, ends in the clamped range.
    cursor = clampClass(c, classes);
    if (!shift) anchor = cursor;
}

void HistSelection::Press(int cls, int classes, bool shift) {
    cursor = clampClass(cls, classes);
    if (!shift) anchor = cursor;
    dragging = true;
}

void HistSelection::Drag(int cls, int classes) {
    if (dragging) cursor = clampClass(cls, classes);
}

void HistSelection::Release(int cls, int classes) {
    Drag(cls, classes);
    dragging = false;
}

HistStatusTexts HistStatus(const CHistDoc& doc, int series, const HistSelection& sel) {
    HistStatusTexts t;
    // An invalid series index gives four empty texts.
    if (series < 0 || series >= doc.SeriesCount()) return t;
    const HistSeries& s = doc.Series(series);
    const double count = doc.SelectedCount(series, sel.anchor, sel.cursor);
    t.percent = CHistDoc::PercentText(doc.PercentSelected(series, count));
    t.start = ChartAxis::label(s.start + sel.anchor * s.width);
    // For example, start 0, width 4 and cursor 2 give an end of 8 + 3 = 11.
    t.end = ChartAxis::label(s.start + sel.cursor * s.width + (s.width > 1 ? s.width - 1 : 0));
    t.frequency = ChartAxis::label(count);
    return t;
}

} // namespace tarnu
