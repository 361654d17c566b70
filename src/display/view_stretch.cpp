/*
 * Applies display stretches in one of two ways: an image that carries raw data gets
 * StretchSettings and stretches itself through ApplyStretch, while an 8-bit image without raw data
 * gets a stretch table installed on a CViewDisplay. RedisplaySettings are built from an image's
 * present state, its null value is kept out of the data range, and they are checked before
 * applyRedisplay converts them and picks the path. Defaults for the redisplay dialog live in one
 * shared instance.
 */
#include "display/view_stretch.h"

#include "base/doc.h"
#include "display/view_display.h"

#include <cmath>

namespace tarnu {

namespace {

// NaN and infinities fail isfinite; values such as 300 or -1 fall outside too.
bool inByteRange(double v) { return std::isfinite(v) && v >= 0 && v <= 255; }

} // namespace

std::optional<StretchBlock> viewStretchBlock(const CViewDisplay& view) {
    const StretchBlock* s = view.stretchBlock(0);
    if (!s) return std::nullopt;
    StretchBlock b = *s;
    // A bare identity map (installed without knots) is still the editable identity.
    if (b.knotCount < 2 && b.map == StretchBlock::identity().map) b = StretchBlock::identity();
    return b;
}

// Channel -1 installs the same table on every channel, each keeping its own copy.
void applyStretchToView(CViewDisplay& view, const StretchBlock& t) { view.setStretch(-1, t); }

bool stretchView(CViewDisplay& view, StretchKind kind, const Rect& rect, int channel, int lo, int hi) {
    CDoc* doc = view.document();
    if (!doc) return false;
    const int count = view.channelCount();
    const int first = channel < 0 ? 0 : channel;
    // Channel -1 covers every channel; a channel past the document's count gives first greater
    // than last, and nothing is done.
    const int last = channel < 0 ? count - 1 : std::min(channel, count - 1);
    const StretchOptions options = stretchOptions();
    bool changed = false;
    for (int c = first; c <= last; ++c) {
        CDIB* image = doc->GetDIB(c);
        // Only images with 8-bit display bytes are stretched; others are skipped without failing
        // the call.
        if (!image || image->empty() || image->displayBits() != 8) continue;
        // An empty rect means the whole image; otherwise it is clipped to the image.
        const Rect area = rect.empty() ? image->wholeRect() : rect.intersected(image->wholeRect());
        if (area.empty()) continue;
        if (image->hasRaw()) {
            StretchSettings s;
            // The numeric type is the kind's offset from Linear, so Linear gives 0.
            s.type = static_cast<int>(kind) - static_cast<int>(StretchKind::Linear);
            s.lower = image->displayLower();
            s.upper = image->displayUpper();
            s.nullOn = image->nullSpec().active();
            s.nullValue = image->nullSpec().value;
            s.nullRule = image->nullSpec().rule;
            s.rect = area;
            // The call stands left of || so it still runs when an earlier channel has already set
            // changed.
            changed = image->ApplyStretch(s) || changed;
            continue;
        }
        int from = lo, to = hi;
        // A negative bound means the image's own display bound, used only when it lies in 0..255;
        // otherwise 0 or 255.
        if (from < 0) from = inByteRange(image->displayLower()) ? static_cast<int>(image->displayLower()) : 0;
        if (to < 0) to = inByteRange(image->displayUpper()) ? static_cast<int>(image->displayUpper()) : 255;
        const std::optional<StretchBlock> table = stretchDisplay(*image, kind, area, options, from, to);
        // A channel with no table is skipped and does not set changed.
        if (!table) continue;
        view.setStretch(c, *table);
        changed = true;
    }
    return changed;
}

RedisplaySettings redisplayFromImage(const CDIB& image, const Rect& rect) {
    RedisplaySettings s;
    s.stats = image.stats();
    s.rect = rect;
    s.type = image.stretchType();
    if (image.nullSpec().active()) {
        s.nullValue = image.nullSpec().value;
        s.nullRule = static_cast<int>(image.nullSpec().rule);
        s.nullOn = true;
    }
    s.displayMin = image.displayLower();
    s.displayMax = image.displayUpper();
    // Non-finite bounds and kFltMax are replaced by the byte range 0..255.
    if (!std::isfinite(s.displayMin) || s.displayMin >= kFltMax) s.displayMin = 0;
    if (!std::isfinite(s.displayMax) || s.displayMax >= kFltMax) s.displayMax = 255;
    deriveDataRange(s);
    // Types 2 and above show the data range as the display range.
    if (s.type >= 2) {
        s.displayMin = s.dataMin;
        s.displayMax = s.dataMax;
    }
    return s;
}

void deriveDataRange(RedisplaySettings& s) {
    if (s.stats.hasValues()) {
        s.dataMin = s.stats.min;
        s.dataMax = s.stats.max;
    } else {
        s.dataMin = 0;
        s.dataMax = 255;
    }
    if (!s.nullOn) return;
    // A null value at an end of the statistics is kept out of the data range: min 0, secondLow 3
    // and null 0 give dataMin 3.
    if (s.nullValue == s.stats.min) s.dataMin = s.stats.secondLow;
    else if (s.nullValue == s.stats.max) s.dataMax = s.stats.secondHigh;
    // A display bound equal to the null value moves to the matching data bound.
    if (s.displayMin == s.nullValue) s.displayMin = s.dataMin;
    if (s.displayMax == s.nullValue) s.displayMax = s.dataMax;
}

Result validateRedisplay(const RedisplaySettings& s) {
    if (!std::isfinite(s.displayMin) || !std::isfinite(s.displayMax))
        return Result::fail(Msg::BadArgument, "display range");
    if (s.type < 0 || s.type > 4) return Result::fail(Msg::BadArgument, "stretch type");
    if (s.nullRule < 0 || s.nullRule > 4) return Result::fail(Msg::BadArgument, "null rule");
    // A reversed display range is refused even when both ends are finite.
    if (s.displayMax < s.displayMin) return Result::fail(Msg::GaussianOrder);
    return Result::success();
}

StretchSettings toStretchSettings(const RedisplaySettings& s) {
    StretchSettings out;
    out.type = s.type;
    out.lower = s.displayMin;
    out.upper = s.displayMax;
    out.nullOn = s.nullOn;
    // With the null off, kNoNull goes out instead of whatever value the dialog held.
    out.nullValue = s.nullOn ? s.nullValue : kNoNull;
    out.nullRule = static_cast<unsigned>(s.nullRule);
    out.rect = s.rect;
    return out;
}

bool applyRedisplay(CDoc& doc, int channel, const RedisplaySettings& s, CViewDisplay* view) {
    if (!validateRedisplay(s)) return false;
    CDIB* image = doc.GetDIB(channel);
    if (!image || image->empty()) return false;
    if (image->hasRaw()) {
        StretchSettings settings = toStretchSettings(s);
        // An empty rect stays empty; a given one is clipped to the image.
        if (!settings.rect.empty()) settings.rect = settings.rect.intersected(image->wholeRect());
        return image->ApplyStretch(settings);
    }
    // Without raw data the stretch lives on a view, so none given means nothing can be applied.
    if (!view) return false;
    const auto kind = static_cast<StretchKind>(static_cast<int>(StretchKind::Linear) + s.type);
    // The display range is clamped to bytes and truncated: 12.7 becomes 12.
    const int lo = static_cast<int>(std::clamp(s.displayMin, 0.0, 255.0));
    const int hi = static_cast<int>(std::clamp(s.displayMax, 0.0, 255.0));
    return stretchView(*view, kind, s.rect, channel, lo, hi);
}

bool applyRedisplayDefaults(CDoc& doc, int channel, const RedisplaySettings& defaults) {
    const CDIB* image = doc.GetDIB(channel);
    if (!image || image->empty() || !image->hasRaw()) return false;
    // Fresh settings for the whole image, then overridden by the defaults; the data range is
    // derived again because the null settings may have changed.
    RedisplaySettings s = redisplayFromImage(*image, {});
    s.type = defaults.type;
    s.displayMin = defaults.displayMin;
    s.displayMax = defaults.displayMax;
    s.nullValue = defaults.nullValue;
    s.nullRule = defaults.nullRule;
    s.nullOn = defaults.nullOn;
    deriveDataRange(s);
    // A null view is enough here, since hasRaw was checked above and only the raw path runs.
    return applyRedisplay(doc, channel, s, nullptr);
}

RedisplayDefaults& redisplayDefaults() {
    // A function-local static: one shared instance for the program, built on first call.
    static RedisplayDefaults defaults;
    return defaults;
}

} // namespace tarnu
