#pragma once
/// The questions a reader asks while opening, answered with dialogs: the "Extract " dialog for
/// a sub-area, the "Open As flat file" dialog for files of unknown layout, the "Status" window
/// for progress and the "Redisplay Image" dialog for images of wide values.
#include "image/image_file.h"
#include "platform/progress_window.h"

#include <QString>

#include <memory>
#include <string>

class QWidget;

namespace tarnu {

/// Answers the reader's questions with the dialogs named above. The extraction defaults and the
/// flat layout defaults belong to the application and last until the program ends.
class DialogQuestions final : public OpenQuestions {
public:
    DialogQuestions(ExtractionDefaults& extraction, FlatLayout& flatDefaults, QWidget* parent);

    bool chooseExtraction(ExtractionRequest& req) override;
    bool chooseFlatLayout(const std::string& path, std::uint64_t fileLength, FlatLayout& layout) override;
    /// The proposed grid is accepted as it is.
    bool chooseGrid(GridRequest& grid) override { return true; }
    Progress* progress() override;
    /// The "Redisplay Image" dialog (or the settings stored by "A&ll").
    void chooseRedisplay(CImageDoc& doc) override;
    /// Damage the reader worked around, in the status bar when the parent is the main window:
    /// "name: text", the warnings of one file side by side.
    void warning(const std::string& path, const std::string& text) override;
    /// "Open ... as a set?" with Yes and No.
    bool openBandsAsSet(const std::string& fileName, int images) override;

private:
    ExtractionDefaults& m_extraction;
    FlatLayout& m_flatDefaults;
    QWidget* m_parent;
    std::unique_ptr<ProgressWindow> m_progress;
    std::string m_warnedPath;
    QString m_warnings;
};

} // namespace tarnu
