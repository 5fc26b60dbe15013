// Text boxes and Text strings of MIF files.
#include "formats/mif/MifText.h"

#include <cmath>

#include "platform/Gbk.h"
#include "vct/Geometry.h"

namespace vecconv::mif {

namespace {

// Turns a text's anchor and angle into an upright box and back, and quotes its string. BoxOfText
// and AnchorOfBox bring the angle into one turn through Normalized (-90 becomes 270), then choose
// among the same four quadrants, so a formula changed in one needs its inverse changed in the
// other.
double Normalized(double degrees) {
  double a = std::fmod(degrees, 360.0);
  return a < 0 ? a + 360.0 : a;
}

}  // namespace

TextBox BoxOfText(double ax, double ay, double angleDegrees, double width, double height) {
  const double a = Normalized(angleDegrees);
  const double turn = a * kPi / 180;
  const double c = std::cos(turn), s = std::sin(turn);
  // Width around the turned text: 10 by 2 at 90 degrees gives about 2, while the box's height
  // stays 2.
  const double w = std::fabs(width * c) + std::fabs(height * s);
  const double h = height;
  TextBox box;
  if (a < 90) {
    box.x1 = ax - h * s;
    box.y1 = ay;
  } else if (a < 180) {
    box.x1 = ax - w;
    box.y1 = ay + h * c;
  } else if (a < 270) {
    box.x1 = ax - h * s - w;
    box.y1 = ay - h;
  } else {
    box.x1 = ax;
    box.y1 = ay + h * c - h;
  }
  box.x2 = box.x1 + w;
  box.y2 = box.y1 + h;
  return box;
}

void AnchorOfBox(const TextBox& box, double angleDegrees, double& ax, double& ay) {
  const double a = Normalized(angleDegrees);
  const double minX = std::fmin(box.x1, box.x2), maxX = std::fmax(box.x1, box.x2);
  const double minY = std::fmin(box.y1, box.y2), maxY = std::fmax(box.y1, box.y2);
  // Unturned text takes the first corner as stored, even in a box with swapped corners; other
  // angles use the minima and maxima.
  if (a == 0) {
    ax = box.x1;
    ay = box.y1;
    return;
  }
  const double turn = a * kPi / 180;
  const double c = std::cos(turn), s = std::sin(turn);
  const double h = maxY - minY;
  if (a < 90) {
    ax = minX + h * s;
    ay = minY;
  } else if (a < 180) {
    ax = maxX;
    ay = minY - h * c;
  } else if (a < 270) {
    ax = maxX + h * s;
    ay = maxY;
  } else {
    ax = minX;
    ay = maxY - h * c;
  }
}

void AppendQuotedText(std::string& out, std::string_view text) {
  out.push_back('"');
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // A GBK trail byte can equal the backslash, and escaping it would split the character, so both
    // bytes are copied together.
    if (gbk::IsLeadByte(static_cast<unsigned char>(c)) && i + 1 < text.size()) {
      out.push_back(c);
      out.push_back(text[++i]);
    } else if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
}

}  // namespace vecconv::mif
