#pragma once
/// Stretches of what a view shows: the view commands' stretch over a rectangle of every
/// channel, the view's table as stretch documents take and give it, and the redisplay settings
/// record behind the "Redisplay Image" dialog (its initialisation from an image, the data range
/// with nulls, validation and application).
#include "base/result.h"
#include "charts/stretch.h"
#include "image/dib.h"

#include <optional>

namespace tarnu {

class CDoc;
class CViewDisplay;

/// Stretches channel `channel` (-1: every channel shown) of a view over rect (empty: the whole
/// image). An 8-bit channel gets a new stretch table on the view (its pixels stay as they are);
/// a channel with a raw block gets its display block rebuilt from the raw block by
/// `CDIB::ApplyStretch` (type kind - 32775) with its own display range and null settings.
/// Linear and logarithmic kinds of 8-bit channels use lo..hi; the defaults take the image's
/// display range where it lies within 0..255. True when any channel changed.
bool stretchView(CViewDisplay& view, StretchKind kind, const Rect& rect, int channel = -1, int lo = -1, int hi = -1);

/// A view's channel-0 stretch table with the knots it was installed with, or nothing when the
/// channel has no stretch.
std::optional<StretchBlock> viewStretchBlock(const CViewDisplay& view);
/// "Apply on open": installs the table on every channel of a view.
void applyStretchToView(CViewDisplay& view, const StretchBlock& t);

/// One redisplay record: what the dialog shows and hands back.
struct RedisplaySettings {
    double dataMin = 0, dataMax = 255;       // the image's range as shown (read-only)
    double displayMin = 0, displayMax = 255; // raw values at the ends of the display scale
    double nullValue = kNoNull;
    int type = 0;     // 0 linear, 1 logarithmic, 2 automatic linear, 3 equalisation, 4 Gaussian
    int nullRule = 0; // 0 ==, 1 <=, 2 <, 3 >=, 4 >
    Rect rect;        // drives the automatic stretches; empty: the whole image
    bool nullOn = false;
    ValueStats stats;
};

/// The record of an image over rect: statistics, stretch type, display range (the data range
/// for the automatic types), null value and rule with the switch on when the image has one,
/// then the data range derived.
RedisplaySettings redisplayFromImage(const CDIB& image, const Rect& rect);

/// Data range from the statistics: with the null switch on, a null value equal to the minimum
/// gives the second-lowest value (else one equal to the maximum the second-highest); a display
/// bound equal to the null value then moves to the data bound.
void deriveDataRange(RedisplaySettings& s);

/// Fails with Msg::GaussianOrder when the display maximum is below the minimum, and with
/// Msg::BadArgument for a type or rule out of range or a non-finite bound.
Result validateRedisplay(const RedisplaySettings& s);

/// The settings as `CDIB::ApplyStretch` takes them.
StretchSettings toStretchSettings(const RedisplaySettings& s);

/// Applies the record to channel `channel` of doc. An image with a raw block is rebuilt by
/// `CDIB::ApplyStretch`; an 8-bit one gets the view stretch of kind 32775 + type over the
/// integer display range on view (when given). False when nothing could be applied.
bool applyRedisplay(CDoc& doc, int channel, const RedisplaySettings& s, CViewDisplay* view);

/// Application-wide redisplay defaults, stored by "A&ll" while a file with several bands
/// opens, and the band mode: 0 normal, 1 while such a file opens, 2 after "A&ll" (or Apply),
/// 3 after Cancel (the further bands keep the display they were read with, unasked).
struct RedisplayDefaults {
    RedisplaySettings settings;
    int bandMode = 0;
};
RedisplayDefaults& redisplayDefaults();

/// A further band of a multi-band open after "A&ll": the record of the image over the whole
/// image, then the stored defaults' stretch type, display range, null value, rule and switch,
/// applied to channel `channel` of doc (which must have raw data). False when nothing changed.
bool applyRedisplayDefaults(CDoc& doc, int channel, const RedisplaySettings& defaults);

} // namespace tarnu
