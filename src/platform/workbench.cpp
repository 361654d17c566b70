/*
 * Chooses the progress display for one long operation: the workbench's own progress when it has
 * one, else a ProgressWindow owned here.
 */
#include "platform/workbench.h"

#include "platform/progress_window.h"

namespace tarnu {

OperationProgress::OperationProgress(Workbench& workbench) : m_progress(workbench.operationProgress()) {
    if (m_progress) return;
    m_window = std::make_unique<ProgressWindow>(workbench.window());
    m_progress = m_window.get();
}

OperationProgress::~OperationProgress() = default;

} // namespace tarnu
