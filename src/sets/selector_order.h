#pragma once
/// `SelectorOrder`: which images of a set are handed to multi-image operations, in which order,
/// and (for a stack) which one is shown. A stack holds every image once, in stack order, and a
/// current position in it; a tile holds the images included so far, in the order they were
/// included. Images are numbered by their place in the set (0-based); positions are 0-based
/// too (the user sees position + 1).
#include <vector>

namespace tarnu {

class SelectorOrder {
public:
    SelectorOrder() = default;
    /// A stack of count images in document order showing the first, or an empty tile.
    SelectorOrder(int count, bool stacked) { reset(count, stacked); }
    void reset(int count, bool stacked);

    bool stacked() const { return m_stacked; }
    /// Number of images in the set.
    int count() const { return m_count; }
    const std::vector<int>& order() const { return m_order; }
    int size() const { return static_cast<int>(m_order.size()); }
    bool empty() const { return m_order.empty(); }
    /// The image at a position, or -1.
    int at(int position) const;
    /// The position of an image, or -1 when it is not included.
    int positionOf(int image) const;
    bool contains(int image) const { return positionOf(image) >= 0; }

    /// The current position of a stack (0 for a tile).
    int position() const { return m_position; }
    /// The image a stack shows, or -1 (tiles and empty stacks).
    int current() const { return m_stacked ? at(m_position) : -1; }
    /// Shows the image at a position of a stack; false when out of range.
    bool setPosition(int position);
    /// Shows an image of a stack; false when it is not in the order.
    bool showImage(int image);
    /// Tab / Shift+Tab and animation: the next (delta 1) or previous (-1) image, wrapping.
    void step(int delta);

    /// A tile's selector bar button: an included image leaves (those after it move up one
    /// position), another is appended. Stacks keep every image: nothing happens.
    bool toggle(int image);
    /// Keys 1 to 9: moves image to a position (clamped to the last); a tile first includes it
    /// at the end. A stack keeps showing the same image. False when nothing changed.
    bool moveTo(int image, int position);
    /// k / m: one position later (delta 1) or earlier (-1); false at the ends.
    bool shift(int image, int delta);
    /// R, G, B on a stack: swaps the current image with the one at position (0, 1, 2) and shows
    /// it there. False for tiles, positions beyond the order, or when nothing changes.
    bool swapCurrentWith(int position);
    /// Selector All: a stack, or a tile with nothing included, gets every image in document
    /// order (a stack keeps showing its current image); a tile with images included is emptied.
    void selectAll();

    /// An image was added to the set as image count (a stack appends it to its order).
    void imageAdded();
    /// Image `image` left the set: it leaves the order and images after it are renumbered.
    void imageRemoved(int image);

private:
    std::vector<int> m_order;
    int m_count = 0;
    int m_position = 0;
    bool m_stacked = true;
};

} // namespace tarnu
