// The about box and the map picture.
#include "gui/AboutDialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>

#include "gui/DialogModel.h"

namespace vecconv::gui {

// Paints a small map sheet in code, so no image file is needed, and builds the about box around
// it. The sheet is drawn at whatever size is asked; QPixmap needs the GUI application to exist
// first. The box is filled completely in its constructor, and its notice is later read back from
// the widget itself.
QPixmap MapPicture(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(QColor(0xf4, 0xf0, 0xe0));
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // Everything below is laid out on a 64 by 64 sheet. At size 32 the scale is 0.5, so the frame
  // from 2 to 62 lands on 1 to 31 and pen widths halve too.
  double s = size / 64.0;
  p.scale(s, s);
  p.setPen(QPen(QColor(0x60, 0x60, 0x60), 1.5));
  p.drawRect(QRectF(2, 2, 60, 60));
  QPainterPath lake;
  lake.moveTo(10, 40);
  lake.cubicTo(12, 28, 26, 30, 30, 38);
  // Ends where the outline began, at (10, 40), so the shape is closed.
  lake.cubicTo(34, 48, 16, 54, 10, 40);
  p.fillPath(lake, QColor(0x7f, 0xb2, 0xe5));
  p.setPen(QPen(QColor(0xc0, 0x30, 0x20), 2.5));
  p.drawPolyline(QPolygonF({{6, 12}, {22, 20}, {36, 14}, {58, 26}}));
  p.setPen(QPen(QColor(0x20, 0x80, 0x30), 2));
  p.drawPolyline(QPolygonF({{40, 58}, {44, 40}, {54, 34}, {60, 44}}));
  // Set only after the frame is drawn, since drawRect would fill the sheet with it.
  p.setBrush(QColor(0x20, 0x20, 0x20));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPointF(46, 48), 2.5, 2.5);
  return pixmap;
}

// The widgets have the dialog as parent, which deletes them.
AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromUtf8("关于 vecconv"));
  auto* icon = new QLabel(this);
  icon->setPixmap(MapPicture(64));
  auto* name = new QLabel(QString::fromUtf8("<b>vecconv 空间数据转换</b>"), this);
  auto* version = new QLabel(QString::fromUtf8("版本 ") + QString::fromUtf8(VECCONV_VERSION), this);
  version->setObjectName("version");
  auto* what = new QLabel(QString::fromUtf8("在常用的二维矢量空间数据格式之间转换数据，\n"
                                            "每次转换都经由国家空间数据交换格式 (VCT)。"),
                          this);
  notice_ = new QPlainTextEdit(this);
  notice_->setObjectName("notice");
  notice_->setReadOnly(true);
  notice_->setMinimumSize(360, 240);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(QString::fromUtf8("确定"), QDialogButtonBox::AcceptRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* layout = new QGridLayout(this);
  // The picture spans the three text rows; the notice and the button take the full width below.
  layout->addWidget(icon, 0, 0, 3, 1, Qt::AlignTop);
  layout->addWidget(name, 0, 1);
  layout->addWidget(version, 1, 1);
  layout->addWidget(what, 2, 1);
  layout->addWidget(notice_, 3, 0, 1, 2);
  layout->addWidget(buttons, 4, 0, 1, 2);
  // The notice is filled when the box opens, from the tables this build was made with.
  notice_->setPlainText(QString::fromStdString(FormatSupportText()));
}

QString AboutDialog::noticeText() const {
  return notice_->toPlainText();
}

}  // namespace vecconv::gui
