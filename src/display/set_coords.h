#pragma once
/// The fields of the Set Coordinates dialog: what they show for an image's model, their labels by
/// coordinate type, and the linear model they give on OK (or why they give none).
#include "image/coord_model.h"

#include <optional>
#include <string>

namespace tarnu {

/// The four fields as text and the type chosen (Metres or Degrees).
struct SetCoordsFields {
    CoordType type = CoordType::Metres;
    std::string x, y;   // the map position of pixel (0, 0)
    std::string dx, dy; // the pixel width and height, the height shown as a positive number
};

/// The labels of the fields for a type: X, Y, the pixel size group, width, height.
struct SetCoordsLabels {
    const char* x;
    const char* y;
    const char* pixelSize;
    const char* width;
    const char* height;
};
SetCoordsLabels setCoordsLabels(CoordType type);

/// The fields for an image's model: Longitude/Latitude when its type is degrees, else
/// Easting/Northing; degrees in their degree format, metres as plain numbers.
SetCoordsFields setCoordsFieldsFor(const CoordModel& model);
/// One value in a field of the type: plain decimal numbers for metres, the degree format for
/// degrees.
std::string setCoordsText(CoordType type, Axis axis, double value);
/// The texts shown again in the other type's notation when the user switches the type.
SetCoordsFields retypeSetCoordsFields(const SetCoordsFields& fields, CoordType type);

/// The model of the fields: SetLinear(type, X, Y, DX, -height). Nothing, with the message to
/// show in `message`, when a metres field is not a number or a pixel size is 0.
std::optional<CoordModel> setCoordsModel(const SetCoordsFields& fields, std::string& message);

} // namespace tarnu
