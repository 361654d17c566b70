/*
 * Turns a coordinate model into the Set Coordinates dialog's four text fields and the fields back
 * into a linear model. Degree fields go through CoordModel's degree format and parser; metres
 * fields are read by plainNumber and written with ten significant digits. setCoordsFieldsFor maps
 * any type other than Degrees to Metres, and switching type re-reads each field in the old
 * notation before writing it in the new.
 */
#include "display/set_coords.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tarnu {

namespace {

std::optional<double> plainNumber(const std::string& text) {
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(p, &end);
    while (*end == ' ' || *end == '\t') ++end;
    // Only a whole field of one finite number with optional blanks around it passes: "12.5 " gives
    // 12.5, while "12m", "", "1e999" or "inf" give nothing.
    if (*end || end == p || errno == ERANGE || !std::isfinite(v)) return std::nullopt;
    return v;
}

} // namespace

SetCoordsLabels setCoordsLabels(CoordType type) {
    switch (type) {
    case CoordType::Degrees:
        return {"&Longitude (X):", "La&titude (Y):", "Pixel Size (degrees)", "&Width (DX):", "&Height (DY):"};
    case CoordType::Metres:
        return {"&Easting (X):", "&Northing (Y):", "Pixel Size (metres)", "&Width (DX):", "&Height (DY):"};
    default: return {"&Pixel (X):", "&Line (Y):", "Pixel Size", "&Width (DX):", "&Height (DY):"};
    }
}

std::string setCoordsText(CoordType type, Axis axis, double value) {
    if (type == CoordType::Degrees) return CoordModel::Format(type, axis, value);
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

SetCoordsFields setCoordsFieldsFor(const CoordModel& model) {
    SetCoordsFields f;
    // Any type other than Degrees is offered as Metres.
    f.type = model.type() == CoordType::Degrees ? CoordType::Degrees : CoordType::Metres;
    const auto [X, Y] = model.toMap(0, 0);
    f.x = setCoordsText(f.type, Axis::X, X);
    f.y = setCoordsText(f.type, Axis::Y, Y);
    // A pixel size is a size, not a position: degrees of it are shown as the degree format of
    // a longitude (width) and a latitude (height).
    f.dx = setCoordsText(f.type, Axis::X, std::fabs(model.pixelWidth()));
    f.dy = setCoordsText(f.type, Axis::Y, std::fabs(model.pixelHeight()));
    return f;
}

SetCoordsFields retypeSetCoordsFields(const SetCoordsFields& fields, CoordType type) {
    auto value = [&](const std::string& text, Axis axis) {
        if (fields.type == CoordType::Degrees) return CoordModel::Parse(CoordType::Degrees, axis, text);
        // An unreadable metres field becomes 0 rather than failing, so switching type never
        // refuses; bad numbers are reported only by setCoordsModel.
        return plainNumber(text).value_or(0.0);
    };
    SetCoordsFields f;
    f.type = type;
    f.x = setCoordsText(type, Axis::X, value(fields.x, Axis::X));
    f.y = setCoordsText(type, Axis::Y, value(fields.y, Axis::Y));
    f.dx = setCoordsText(type, Axis::X, value(fields.dx, Axis::X));
    f.dy = setCoordsText(type, Axis::Y, value(fields.dy, Axis::Y));
    return f;
}

std::optional<CoordModel> setCoordsModel(const SetCoordsFields& fields, std::string& message) {
    double v[4];
    const std::string* texts[4] = {&fields.x, &fields.y, &fields.dx, &fields.dy};
    const Axis axes[4] = {Axis::X, Axis::Y, Axis::X, Axis::Y};
    for (int i = 0; i < 4; ++i) {
        if (fields.type == CoordType::Degrees) {
            v[i] = CoordModel::Parse(CoordType::Degrees, axes[i], *texts[i]);
        } else {
            const auto n = plainNumber(*texts[i]);
            if (!n) {
                message = "Please enter a number.";
                return std::nullopt;
            }
            v[i] = *n;
        }
    }
    if (v[2] == 0 || v[3] == 0) {
        message = "The pixel width and height must not be 0.";
        return std::nullopt;
    }
    CoordModel m;
    // The height field holds a positive size and is negated here, matching the absolute value
    // setCoordsFieldsFor shows. Example: fields 500000, 4200000, 30, 30 give SetLinear(Metres,
    // 500000, 4200000, 30, -30).
    m.SetLinear(fields.type, v[0], v[1], v[2], -v[3]);
    message.clear();
    return m;
}

} // namespace tarnu
