#pragma once
/// The switches of the preferences section "Filter": what happens to filtered images. The
/// application's settings hold them; the filter dialogs and forms see only these.

namespace tarnu {

struct FilterPreferences {
    bool filterNewWindow = true;   // "NewWindow": the result opens in a new window
    bool filterCopyStretch = true; // "Stretch": the view's stretch goes with it
    bool filterCopyPalette = true; // "Palette": the view's palette goes with it
    bool filterAutoCustom = true;  // "AutoCustom": custom kernels get gain and offset derived
};

} // namespace tarnu
