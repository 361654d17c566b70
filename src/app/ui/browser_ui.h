#pragma once
/// How the scientific file browser joins the workbench: its document type (a `CHDFDoc` shown in
/// a `CHDFFrame`, made only when a netCDF, HDF4 or ENVISAT file is opened), the three open
/// commands in the File menu, and the opening of the rows the user chose: objects as image
/// documents (each band redisplayed through the "Redisplay Image" dialog), as a set, or as
/// text windows of their properties; documents already open are brought forward instead.
#include "image/hdf_doc.h"

#include <QStringList>

#include <vector>

namespace tarnu {

class CDoc;
class CMultiImageDoc;
class Workbench;

void installBrowserUi(Workbench& workbench);

/// What opening rows of a browser gave.
struct BrowserOpened {
    /// New documents in the order they were made: images (hidden when they joined the set),
    /// and text windows of properties.
    std::vector<CDoc*> documents;
    /// Documents already open that were brought forward (or joined the set) instead.
    std::vector<CDoc*> activated;
    /// The set "Open Connected" made, when it made one.
    CMultiImageDoc* set = nullptr;
    /// "name: reason" of each object that could not be opened (cancels are not listed); the
    /// user is told these in one message.
    QStringList failures;
};

/// Opens rows of a browser (item indices in list order) as the mode says. With direct (Ctrl
/// held) the reader's questions that only refine an open (the grid a tie-point grid is
/// resampled onto) take their proposals without asking; the extraction step stays.
BrowserOpened openBrowserItems(Workbench& workbench, CHDFDoc& browser, const std::vector<int>& items, BrowseMode mode,
                               bool direct);

} // namespace tarnu
