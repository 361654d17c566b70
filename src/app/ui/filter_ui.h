#pragma once
/// How the filters join the workbench: the "Filter" document type with its form, the filter
/// menu and its commands, running a filter over an image view with the "Status" window, and
/// filter blocks pasted or dropped onto image frames.
#include "filters/filter_op.h"

namespace tarnu {

class CImageDoc;
class CImageFrame;
class CImageView;
class Workbench;

/// Registers the filter document type with its form, the filter menu and its commands, and
/// the paste of filter blocks onto image frames.
void installFilterUi(Workbench& workbench);

/// Whether a view's image can be filtered: one image (no colour composite) whose values are
/// 8, 16 or 32 bits wide.
bool canFilter(const CImageView* view);

/// Runs a filter over the image of a view as the filter commands do: the area is the
/// selection's bounding rectangle (the whole image without one), the output type and nulls
/// come from the filter options; the workbench's progress (the "Status" window with Cancel)
/// shows how far it is. The result opens in a new window, or replaces the image in its own
/// windows, taking the view's stretch and palette as the options say. Returns the document
/// holding the result; null when nothing was made (cancelled, or failed after telling the user
/// why).
CImageDoc* applyFilter(Workbench& workbench, CImageFrame& frame, CImageView& view, FilterParams params);

/// The custom filter of a kernel (a pasted, dropped or opened filter) over a view's image; with
/// the "AutoCustom" option the gain and offset are derived from the kernel first.
CImageDoc* applyKernel(Workbench& workbench, CImageFrame& frame, CImageView& view, FilterKernel kernel);

} // namespace tarnu
