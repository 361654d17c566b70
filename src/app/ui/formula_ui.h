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
class CMultiImageFrame;
class Workbench;

namespace formulacmd {
constexpr int kApplyToImage = 40029, kApplyToNewImage = 40030, kOptions = 40036;
} // namespace formulacmd

/// Registers the formula document type with its view, the formula menu and its commands, the
/// paste of formula blocks onto image frames and the making of new images by a formula view.
void installFormulaUi(Workbench& workbench);

/// Runs a code block over the image of a view: @1 is that image, the area is the selection's
/// bounding rectangle (the whole image without one). A formula that uses @2 or more asks the
/// workbench (confirm) whether to connect the image with other images: the Connect dialog makes
/// a set, and the formula runs over it when its selector holds the images (a stack).
/// Statements without a target open their results in new windows; one with a target replaces
/// the image's data.
/// The documents made or changed are returned (none when nothing ran).
std::vector<CDoc*> applyFormulaToImage(Workbench& workbench, CImageFrame& frame, CImageView& view,
                                       std::span<const std::byte> block);

/// Runs a code block over a set: the images of its selector order are @1, @2, ...; the area is
/// the current view's area selection. Fewer images than the formula uses: "To apply this
/// formula you must select more images ". Targets replace the set's images' data.
std::vector<CDoc*> applyFormulaToSet(Workbench& workbench, CMultiImageFrame& frame, std::span<const std::byte> block);

/// Compiles the view's formula and applies it to a new image of width x height pixels
/// (zeros, 8-bit) bound as @1; a formula that uses @2 or more is refused.
std::vector<CDoc*> applyFormulaToNewImage(Workbench& workbench, CFormulaView& view, int width, int height);

} // namespace tarnu
