#pragma once
/// How palettes join the workbench: the "Palette" document type with its window (the colour
/// picker over the grid), New from the active image view's palette, Open with "&Apply" onto
/// the active image, and the ready palettes that come with the program, offered in the
/// Stretch menu's "Pa&lettes" submenu. The active image is the active view of an image window
/// or the current image of a set window.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tarnu {

class Workbench;

/// Registers the palette document type and the ready palettes' commands.
void installPaletteUi(Workbench& workbench);

/// A palette that comes with the program: its command, menu text, prompt and file.
struct ReadyPalette {
    int command;
    const char* menuText;
    const char* prompt;
    const char* file; // in the program's resources, ":/palettes/"
};

/// The ready palettes in menu order: grey, rainbow, a colour-blind-safe sequential and a
/// colour-blind-safe diverging one.
std::span<const ReadyPalette> readyPalettes();
/// The colours of a ready palette file; empty when it cannot be read.
std::vector<std::uint32_t> readyPaletteColours(std::string_view file);

} // namespace tarnu
