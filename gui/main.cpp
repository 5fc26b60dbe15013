// vecconv-gui: the conversion dialog.
#include <QApplication>

#include "gui/AboutDialog.h"
#include "gui/GuiProgram.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setOrganizationName("vecconv");
  QApplication::setApplicationName("vecconv-gui");
  QApplication::setApplicationVersion(VECCONV_VERSION);
  QApplication::setWindowIcon(vecconv::gui::MapPicture(32));
  return vecconv::gui::RunGuiProgram();
}
