/*
 * Keeps the selector order of a set. For a stack, m_order is kept a permutation of 0 to m_count -
 * 1 and m_position indexes it; for a tile, m_order holds the included images without repeats and
 * m_position stays 0. The user actions edit that order, while imageAdded and imageRemoved must
 * follow each change to the set so image numbers stay matched.
 */
#include "sets/selector_order.h"

#include <algorithm>
#include <numeric>

namespace tarnu {

void SelectorOrder::reset(int count, bool stacked) {
    // A negative count is taken as 0; a tile starts with nothing included.
    m_count = std::max(0, count);
    m_stacked = stacked;
    m_position = 0;
    m_order.clear();
    if (stacked) {
        m_order.resize(static_cast<std::size_t>(m_count));
        std::iota(m_order.begin(), m_order.end(), 0);
    }
}

int SelectorOrder::at(int position) const {
    return position >= 0 && position < size() ? m_order[static_cast<std::size_t>(position)] : -1;
}

int SelectorOrder::positionOf(int image) const {
    const auto it = std::find(m_order.begin(), m_order.end(), image);
    return it == m_order.end() ? -1 : static_cast<int>(it - m_order.begin());
}

bool SelectorOrder::setPosition(int position) {
    if (!m_stacked || position < 0 || position >= size()) return false;
    m_position = position;
    return true;
}

bool SelectorOrder::showImage(int image) { return setPosition(positionOf(image)); }

void SelectorOrder::step(int delta) {
    if (!m_stacked || m_order.empty()) return;
    const int n = size();
    // The double modulo keeps negative deltas in range: 5 images at position 0 with delta -1 give
    // ((-1 % 5) + 5) % 5 = 4.
    m_position = ((m_position + delta) % n + n) % n;
}

bool SelectorOrder::toggle(int image) {
    if (m_stacked || image < 0 || image >= m_count) return false;
    const int p = positionOf(image);
    if (p >= 0) m_order.erase(m_order.begin() + p);
    else m_order.push_back(image);
    return true;
}

bool SelectorOrder::moveTo(int image, int position) {
    if (image < 0 || image >= m_count || position < 0) return false;
    bool changed = false;
    if (!contains(image)) {
        // On a stack every image in range is already in the order, so an absent one is refused
        // rather than appended.
        if (m_stacked) return false;
        m_order.push_back(image);
        changed = true;
    }
    // The shown image is remembered so the position can follow it after the move. Example: order
    // [2, 0, 1] with moveTo(1, 0) gives [1, 2, 0].
    const int shown = current();
    const int from = positionOf(image);
    const int to = std::min(position, size() - 1);
    if (from != to) {
        m_order.erase(m_order.begin() + from);
        m_order.insert(m_order.begin() + to, image);
        changed = true;
    }
    if (m_stacked && shown >= 0) m_position = positionOf(shown);
    return changed;
}

bool SelectorOrder::shift(int image, int delta) {
    const int from = positionOf(image);
    if (from < 0) return false;
    const int to = from + delta;
    if (to < 0 || to >= size()) return false;
    return moveTo(image, to);
}

bool SelectorOrder::swapCurrentWith(int position) {
    if (!m_stacked || position < 0 || position >= size() || position == m_position) return false;
    // The position moves to where the current image went, so it stays shown: [0, 1, 2, 3] at
    // position 3 with position 0 gives [3, 1, 2, 0] at position 0.
    std::swap(m_order[static_cast<std::size_t>(position)], m_order[static_cast<std::size_t>(m_position)]);
    m_position = position;
    return true;
}

void SelectorOrder::selectAll() {
    if (m_stacked || m_order.empty()) {
        const int shown = current();
        m_order.resize(static_cast<std::size_t>(m_count));
        std::iota(m_order.begin(), m_order.end(), 0);
        // After iota image k sits at position k, so position = shown keeps the same image on view.
        m_position = m_stacked && shown >= 0 ? shown : 0;
        return;
    }
    m_order.clear();
    m_position = 0;
}

void SelectorOrder::imageAdded() {
    ++m_count;
    // A tile does not include the new image until it is toggled in.
    if (m_stacked) m_order.push_back(m_count - 1);
}

void SelectorOrder::imageRemoved(int image) {
    if (image < 0 || image >= m_count) return;
    // A remaining shown image stays on view; when the shown one leaves, the image that moved into
    // its position is shown, or the last one. Example: [0, 1, 2] showing 2, remove 1: order [0, 1]
    // at position 1, the old 2.
    const int shown = current();
    const int p = positionOf(image);
    if (p >= 0) m_order.erase(m_order.begin() + p);
    for (int& i : m_order)
        if (i > image) --i;
    --m_count;
    if (m_stacked) {
        const int keep = shown == image ? -1 : (shown > image ? shown - 1 : shown);
        m_position = keep >= 0 ? positionOf(keep) : std::min(p, size() - 1);
        // An emptied stack gets position 0 rather than -1.
        m_position = std::max(0, m_position);
    }
}

} // namespace tarnu
