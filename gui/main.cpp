// vecconv-gui: the conversion dialog.
#include <QApplication>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstdio>

#include "gui/AboutDialog.h"
#include "gui/GuiProgram.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setOrganizationName("vecconv");
  QApplication::setApplicationName("vecconv-gui");
  QApplication::setApplicationVersion(VECCONV_VERSION);
  QApplication::setWindowIcon(vecconv::gui::MapPicture(32));
  // Qt's own texts (file dialogs, buttons) in Chinese where the translations are installed.
  QTranslator qtTexts;
  if (qtTexts.load("qtbase_zh_CN", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(&qtTexts);
  // Without such a font every text of the windows is a row of boxes.
  if (QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty())
    std::fputs(
        "vecconv-gui: no font with Chinese characters is installed; the texts will not be "
        "readable (Debian: apt-get install fonts-wqy-zenhei or fonts-noto-cjk)\n",
        stderr);
  return vecconv::gui::RunGuiProgram();
}
