#pragma once
/// How formulas join the workbench: the "Formula" document type with its view, the formula
/// menu (apply to the current image or to a new image, and the "Formula Options" dialog),
/// running a compiled formula over an image with the "Status" window, and formula blocks
/// pasted or dropped onto image frames.
#include <cstddef>
#include <span>
#include <vector>

namespace tarnu {

class CDoc;
class CImageFrame;
class CImageView;
class CFormulaView;
class Workbench;

namespace formulacmd {
constexpr int kApplyToImage = 40029, kApplyToNewImage = 40030, kOptions = 40036;
} // namespace formulacmd

/// Registers the formula document type with its view, the formula menu and its commands, the
/// paste of formula blocks onto image frames and the making of new images by a formula view.
void installFormulaUi(Workbench& workbench);

/// Runs a code block over the image of a view: @1 is that image, the area is the selection's
/// bounding rectangle (the whole image without one). A formula that uses @2 or more asks the
/// workbench (confirm) whether to connect the image with other images and does not run.
/// Statements without a target open their results in new windows; one with a target replaces
/// the image's data.
/// The documents made or changed are returned (none when nothing ran).
std::vector<CDoc*> applyFormulaToImage(Workbench& workbench, CImageFrame& frame, CImageView& view,
                                       std::span<const std::byte> block);

/// Compiles the view's formula and applies it to a new image of width x height pixels
/// (zeros, 8-bit) bound as @1; a formula that uses @2 or more is refused.
std::vector<CDoc*> applyFormulaToNewImage(Workbench& workbench, CFormulaView& view, int width, int height);

} // namespace tarnu
