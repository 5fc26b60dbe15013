// The place and the string of a MIF Text object, shared by the reader and the writer so that
// they agree with each other and with GDAL.
#pragma once

#include <string>
#include <string_view>

namespace vecconv::mif {

struct TextBox {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// A Text's box holds its height (the box's height, whatever the angle) and puts the anchor at
// the corner the angle turns it to: for 0 to 90 degrees the anchor lies on the bottom edge,
// the height times the sine right of the left edge; the other quadrants turn that corner on.
// This is how GDAL (and MapInfo) find a rotated text again; the width is the one of the box
// around the turned text.
TextBox BoxOfText(double anchorX, double anchorY, double angleDegrees, double width, double height);
// The anchor the same rule finds in a box.
void AnchorOfBox(const TextBox& box, double angleDegrees, double& anchorX, double& anchorY);

// The text in double quotes, with the backslash escapes GDAL and MapInfo read in a Text string
// (\" for a quote, \\ for a backslash, \n for a line break); a trail byte of a GBK character is
// never taken for a sign.
void AppendQuotedText(std::string& out, std::string_view text);

}  // namespace vecconv::mif
