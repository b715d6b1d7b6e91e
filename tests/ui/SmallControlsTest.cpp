// The PIN edit, the link, the status selector's colours and the splash window.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "UiTestSupport.h"
#include "core/MessageCatalogue.h"
#include "core/MessageIds.h"
#include "ui/CPinEdit.h"
#include "ui/CStatusComboBox.h"
#include "ui/HyperLink.h"
#include "ui/SplashDlg.h"

namespace {

void Type(QWidget* w, int key, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(w, &release);
}

TEST(PinEdit, AlwaysHoldsAValidPin) {
  uitest::App();
  ui::CPinEdit edit;
  EXPECT_EQ(edit.text(), QStringLiteral("777"));  // empty at start shows 777
  edit.setText(QStringLiteral("777123456"));
  edit.setCursorPosition(9);
  Type(&edit, Qt::Key_7, QStringLiteral("7"));
  EXPECT_EQ(edit.text(), QStringLiteral("7771234567"));  // the tenth character is taken
  Type(&edit, Qt::Key_8, QStringLiteral("8"));
  EXPECT_EQ(edit.text(), QStringLiteral("7771234567"));  // the eleventh is refused
  EXPECT_EQ(edit.cursorPosition(), 10);
  // Select all and type: the previous text and its selection come back.
  edit.selectAll();
  Type(&edit, Qt::Key_5, QStringLiteral("5"));
  EXPECT_EQ(edit.text(), QStringLiteral("7771234567"));
  EXPECT_EQ(edit.selectedText(), QStringLiteral("7771234567"));
  // The leading 777 cannot be removed.
  edit.setCursorPosition(1);
  Type(&edit, Qt::Key_Backspace, QString());
  EXPECT_EQ(edit.text(), QStringLiteral("7771234567"));
  EXPECT_EQ(edit.cursorPosition(), 1);
  edit.setText(QStringLiteral("12"));
  EXPECT_EQ(edit.text(), QStringLiteral("7771234567"));
  EXPECT_TRUE(ui::CPinEdit::IsValidPin(QStringLiteral("777")));
  EXPECT_FALSE(ui::CPinEdit::IsValidPin(QStringLiteral("77")));
  EXPECT_FALSE(ui::CPinEdit::IsValidPin(QStringLiteral("7781234")));
  EXPECT_FALSE(ui::CPinEdit::IsValidPin(QStringLiteral("77712345678")));
}

TEST(HyperLink, TargetsTooltipsColoursAndFailures) {
  uitest::App();
  const std::string dir = uitest::ScratchDir("link");
  uitest::WriteFile(dir + "Messages.ini", "MSG_GO_TO=Go to \n");
  core::Catalogue().Load(dir + "Messages.ini");
  ui::HyperLink www(QStringLiteral("www.example.org/pins"));
  EXPECT_EQ(www.Target(), QStringLiteral("http://www.example.org/pins"));
  EXPECT_EQ(www.toolTip(), QStringLiteral("Go to www.example.org/pins"));
  EXPECT_EQ(ui::HyperLink::TooltipFor(QStringLiteral("mailto:help@example.org")), QStringLiteral("E-mail help@example.org"));
  EXPECT_EQ(ui::HyperLink::TooltipFor(QStringLiteral("https://x")), QStringLiteral("https://x"));
  ui::HyperLink later;
  later.setText(QStringLiteral("www.example.com"));
  later.Prepare();
  EXPECT_EQ(later.Target(), QStringLiteral("http://www.example.com"));
  ui::HyperLink link(QStringLiteral("Buy a PIN"));
  link.SetTarget(QStringLiteral("http://shop.example.org/"));
  EXPECT_EQ(link.toolTip(), QStringLiteral("Go to shop.example.org/"));
  EXPECT_EQ(link.text(), QStringLiteral("Buy a PIN"));
  EXPECT_EQ(link.CurrentColour(), QColor(0, 0, 238));

  QString opened;
  link.SetOpener([&](const QString& t) {
    opened = t;
    return 33;
  });
  link.resize(80, 20);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&link, &release);
  EXPECT_EQ(opened, QStringLiteral("http://shop.example.org/"));
  EXPECT_TRUE(link.Visited());
  EXPECT_EQ(link.CurrentColour(), QColor(85, 26, 139));
  QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&link, &move);
  EXPECT_TRUE(link.Hovered());
  EXPECT_EQ(link.CurrentColour(), QColor(255, 0, 0));

  ui::HyperLink failing(QStringLiteral("x"));
  failing.SetShowWarningBox(false);
  failing.SetOpener([](const QString&) { return 26; });
  QString warning;
  QObject::connect(&failing, &ui::HyperLink::OpenFailed, [&](const QString& t) { warning = t; });
  EXPECT_FALSE(failing.Open());
  EXPECT_FALSE(failing.Visited());
  EXPECT_EQ(warning, QStringLiteral("Unable to open hyperlink:\n\nA sharing violation occurred. "));
  EXPECT_EQ(ui::HyperLink::FailureText(31),
            QStringLiteral("There is no application associated\nwith the given filename extension."));
  EXPECT_EQ(ui::HyperLink::FailureText(77), QStringLiteral("Unknown Error (77) occurred."));
  // A target that would read as an option is never handed to the opener.
  EXPECT_LE(ui::HyperLink::OpenWithDesktop(QStringLiteral("--help")), 32);
  core::Catalogue().Free();
}

TEST(StatusComboBox, DrawsEachStatusInItsColour) {
  uitest::App();
  EXPECT_EQ(ui::CStatusComboBox::StatusColour(0), QColor(255, 0, 0));
  EXPECT_EQ(ui::CStatusComboBox::StatusColour(1), QColor(0, 128, 0));
  EXPECT_EQ(ui::CStatusComboBox::StatusColour(2), QColor(128, 128, 128));
  QWidget focus;
  ui::CStatusComboBox combo(QStringLiteral("DejaVu Sans"), nullptr, &focus);
  combo.resize(120, 22);
  EXPECT_EQ(combo.count(), 3);
  EXPECT_EQ(combo.font().pixelSize(), 13);
  EXPECT_TRUE(combo.font().bold());
  // Each item is drawn white with its text in the status colour.
  for (int i = 0; i < 3; ++i) {
    combo.setItemText(i, QStringLiteral("WWWWWWWW"));
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 120, 18);
    QImage img(120, 18, QImage::Format_RGB32);
    img.fill(Qt::black);
    {
      QPainter p(&img);
      combo.itemDelegate()->paint(&p, option, combo.model()->index(i, 0));
    }
    EXPECT_EQ(img.pixel(119, 0) & 0xFFFFFF, 0xFFFFFFu);
    bool found = false;
    for (int y = 0; y < 18 && !found; ++y)
      for (int x = 16; x < 120 && !found; ++x)
        found = QColor(img.pixel(x, y)) == ui::CStatusComboBox::StatusColour(i);
    EXPECT_TRUE(found) << i;
  }
}

TEST(SplashDlg, ClickClosesAndSignalsOnce) {
  uitest::App();
  ui::SplashDlg splash;
  int closed = 0;
  QObject::connect(&splash, &ui::SplashDlg::SplashClosed, [&] { ++closed; });
  splash.ShowSplash(60000);
  EXPECT_TRUE(splash.isVisible());
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&splash, &press);
  EXPECT_FALSE(splash.isVisible());
  EXPECT_EQ(closed, 1);
  splash.accept();
  EXPECT_EQ(closed, 1);
  // As the About box Enter closes it too.
  ui::SplashDlg about;
  about.show();
  Type(&about, Qt::Key_Return, QString());
  EXPECT_FALSE(about.isVisible());
}

}  // namespace
