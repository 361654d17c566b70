#pragma once
/// How the filters join the workbench: the "Filter" document type with its form, the filter
/// menu and its commands, running a filter over an image view with the "Status" window, and
/// filter blocks pasted or dropped onto image frames.
#include "filters/filter_op.h"

namespace tarnu {

class CImageDoc;
class CImageFrame;
class CImageView;
class CMultiImageFrame;
class Workbench;

/// Registers the filter document type with its form, the filter menu and its commands, and
/// the paste of filter blocks onto image frames.
void installFilterUi(Workbench& workbench);

/// Whether an image can be filtered: one image (no colour composite) whose values are 8, 16 or
/// 32 bits wide.
bool canFilterImage(const CImageDoc& doc);
/// Whether a view's image can be filtered.
bool canFilter(const CImageView* view);

/// Runs a filter over the image of a view as the filter commands do: the area is the
/// selection's bounding rectangle (the whole image without one), the output type and nulls
/// come from the filter options; the workbench's progress (the "Status" window with Cancel)
/// shows how far it is. The result opens in a new window, or replaces the image in its own
/// windows, taking the view's stretch and palette as the options say. Returns the document
/// holding the result; null when nothing was made (cancelled, or failed after telling the user
/// why).
CImageDoc* applyFilter(Workbench& workbench, CImageFrame& frame, CImageView& view, FilterParams params);

/// Runs a filter over each image of a set frame's selector order in turn (blanks and colour
/// composites left out) with one "Status" window, over the current view's selection. The
/// results go into a new set laid out like the source set (a single result into a window of
/// its own), or replace the images in place, as the options say; a cancel or a failure hands
/// nothing over. False when nothing was made.
bool applyFilterToSet(Workbench& workbench, CMultiImageFrame& frame, FilterParams params);

/// The custom filter of a kernel (a pasted, dropped or opened filter) over a view's image; with
/// the "AutoCustom" option the gain and offset are derived from the kernel first.
CImageDoc* applyKernel(Workbench& workbench, CImageFrame& frame, CImageView& view, FilterKernel kernel);

} // namespace tarnu
