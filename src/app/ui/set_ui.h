#pragma once
/// How sets join the workbench: the Set document type (".set" files read and written, each set
/// shown in a `CMultiImageFrame`), the Connect command that makes a set of open images, the
/// Set menu, colour composites shown in image frames, the live spectral profile, and the
/// cursors linked between windows of images of one size.
#include <memory>

namespace tarnu {

class CImageDoc;
class CImageView;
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

} // namespace tarnu
