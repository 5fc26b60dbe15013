// Fixed values of the Shapefile export: the shape types it writes and its fatal messages.
#pragma once

#include <string_view>

namespace vecconv::shapeout {

// Shape types of the main file header and of each record.
inline constexpr int kShapeNull = 0;
inline constexpr int kShapePoint = 1;
inline constexpr int kShapePolyLine = 3;
inline constexpr int kShapePolygon = 5;

// The export's own messages (shown without the line end the message boxes carried).
inline constexpr std::string_view kWantingParameter = "Wanting Command Parameter!";
inline constexpr std::string_view kFileCantOpen = "File Can't Open!";
inline constexpr std::string_view kNotVct = "File isn't Vct!";
inline constexpr std::string_view kRecordError = "File Record is Error!";
inline constexpr std::string_view kVersionNotSupported = "This Version isn't Support!";
inline constexpr std::string_view kNoAttribute = "Some coverages hasn't attribute!";

}  // namespace vecconv::shapeout
