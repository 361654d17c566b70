/*
 * Names a document for display: its own name if set, else the last '/'-separated component of its
 * path.
 */
#include "app/doc.h"

namespace tarnu {

std::string CDoc::DisplayName() const {
    if (!m_name.empty()) return m_name;
    const auto slash = m_path.find_last_of('/');
    return slash == std::string::npos ? m_path : m_path.substr(slash + 1);
}

} // namespace tarnu
