#pragma once
/// `HistSelection`: the cursor class and the selected class range of a histogram view, moved
/// by keys and the mouse, and the status texts that describe it.
#include <string>

namespace tarnu {

class CHistDoc;

struct HistSelection {
    enum class Key { Left, Right, PageUp, PageDown, Home, End };

    /// The class where the selection started and the cursor class (the selection's other end).
    int anchor = 0;
    int cursor = 0;
    /// True between a button press and its release.
    bool dragging = false;

    /// Classes per step for an axis unit: ceil(unit / width), at least 1.
    static int Step(double unit, double width);
    /// Moves the cursor by a key over `classes` classes (minor and major X units, class
    /// width); Ctrl makes Left and Right move one class. With Shift the selection is extended
    /// to the cursor, otherwise it collapses there.
    void MoveKey(Key key, int classes, double minor, double major, double width, bool ctrl, bool shift);
    /// Button down on a class: starts a selection there, or extends the current one with Shift.
    void Press(int cls, int classes, bool shift);
    /// Pointer moved with the button held: extends the selection.
    void Drag(int cls, int classes);
    /// Button up: the selection ends at the class.
    void Release(int cls, int classes);

    int First() const { return anchor < cursor ? anchor : cursor; }
    int Last() const { return anchor < cursor ? cursor : anchor; }
    bool HasRange() const { return anchor != cursor; }
};

/// The four status texts of a histogram view: percentage selected ("%3.2f%%"), selection
/// start (value of the anchor class), selection end (value of the cursor class, up to the
/// upper end of that class when the width is above 1) and frequency (the selected count, the
/// cursor class's count when nothing is selected).
struct HistStatusTexts {
    std::string percent, start, end, frequency;
};
HistStatusTexts HistStatus(const CHistDoc& doc, int series, const HistSelection& sel);

} // namespace tarnu
