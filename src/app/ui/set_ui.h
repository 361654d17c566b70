#pragma once
/// How sets join the workbench: the Set document type (".set" files read and written, each set
/// shown in a `CMultiImageFrame`), the Connect command that makes a set of open images, the
/// Set menu, colour composites shown in image frames, the live spectral profile, and the
/// cursors linked between windows of images of one size; single-image operations run over the
/// images of a set frame's selector order.
#include "base/result.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarnu {

class CDIB;
class CImageDoc;
class CImageView;
class Progress;
class CMultiImageDoc;
class CMultiImageFrame;
class Workbench;
struct PixelPoint;

void installSetUi(Workbench& workbench);

/// The Connect dialog for the current image; the new set, shown in its window, or null when
/// cancelled.
CMultiImageDoc* connectImages(Workbench& workbench, CImageDoc& current);

/// Every other view of an image of the source view's size shows its cursor at p.
void linkCursors(Workbench& workbench, CImageView& source, PixelPoint p);

/// The set frame the user was last in, when it was more recent than any image frame.
CMultiImageFrame* lastSetFrame(Workbench& workbench);

/// The images of a set frame's selector order that a single-image operation takes, in that
/// order: blanks, and images `usable` refuses (colour composites for filters), are left out.
std::vector<CImageDoc*> selectorImages(const CMultiImageFrame& frame,
                                       const std::function<bool(const CImageDoc&)>& usable);

/// Runs a single-image operation over each image in turn with one "Status" window for the whole
/// run (each image one share of the bar); the images are held while it runs. `results` gets
/// one image per input, in order, only when every run succeeded: a failure or a cancel
/// (Msg::Cancelled) leaves it empty, so nothing half made is ever handed over.
Result runOverImages(Workbench& workbench, const std::vector<CImageDoc*>& images,
                     const std::function<Result(CImageDoc& image, Progress* progress, CDIB& result)>& op,
                     std::vector<CDIB>& results);

/// Shows the images an operation made from the images of a set as a new set laid out like the
/// source (its row count and stacked flag; a tile whose rows do not divide the new count gets
/// one row), at most 64 of them; the images have no windows of their own. A single image opens
/// in a window of its own instead. Returns the frame of the new set, or null (one image, or
/// nothing shown).
CMultiImageFrame* showAsSet(Workbench& workbench, const CMultiImageDoc& source,
                            std::vector<std::unique_ptr<CImageDoc>> images);

} // namespace tarnu
