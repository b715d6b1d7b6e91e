// The shipped skin loads, has every control a user needs, and renders; QUORVEL_UI_PREVIEW=dir
// also writes pictures of the three pages there.
#include <gtest/gtest.h>

#include <QDir>
#include <QMouseEvent>
#include <QPainter>
#include <set>

#include "UiTestSupport.h"
#include "core/MessageCatalogue.h"
#include "ui/MainWindow.h"
#include "ui/Resources.h"
#include "ui/Skin.h"

namespace {

TEST(DefaultSkin, LoadsWithThreePagesAndEveryControl) {
  uitest::App();
  ui::Skin skin;
  int error = -1;
  ASSERT_TRUE(skin.Load(uitest::SourceDir() + "resources/Skins/quorvel.ini", uitest::SourceDir() + "resources/", &error))
      << error;
  ASSERT_EQ(skin.tabs.size(), 3u);
  EXPECT_EQ(skin.currentTab, 1);
  std::set<int> commands;
  for (const auto& tab : skin.tabs)
    for (const auto& c : tab.controls) {
      commands.insert(c.command);
      EXPECT_FALSE(c.shape.isEmpty()) << c.command;
      // Every control's shape lies inside its rectangle and inside the window's shape.
      EXPECT_TRUE(c.Rect().contains(c.shape.boundingRect())) << c.command;
      EXPECT_TRUE(skin.windowShape.contains(c.shape.boundingRect().center())) << c.command;
    }
  for (const auto& row : cmd::kControls) {
    if (row.command == cmd::OffHook || row.command == cmd::OnHook) continue;  // handset keys
    EXPECT_TRUE(commands.count(row.command)) << row.name;
  }
  // Rounded outline: the corners are cut, the middle is not.
  EXPECT_FALSE(skin.windowShape.contains(QPoint(0, 0)));
  EXPECT_FALSE(skin.windowShape.contains(QPoint(skin.width - 1, skin.height - 1)));
  EXPECT_TRUE(skin.windowShape.contains(QPoint(skin.width / 2, skin.height / 2)));
  for (const QRect& r : {skin.statusDisplay, skin.numberDisplay, skin.balanceDisplay, skin.timeDisplay,
                         skin.statusComboBox, skin.playLevel, skin.recordLevel, skin.addressList, skin.callList})
    EXPECT_FALSE(r.isEmpty());
  EXPECT_EQ(skin.serverAddress, "127.0.0.1");
  EXPECT_FALSE(skin.mainMenu.empty());
  EXPECT_FALSE(skin.trayMenu.empty());
}

// The looks sit at the control's source point: inside its shape the pressed and the hover
// look both differ from the normal look, and no look pixel is the colour key.
TEST(DefaultSkin, EveryControlHasPressedAndHoverLooks) {
  uitest::App();
  ui::Skin skin;
  ASSERT_TRUE(skin.Load(uitest::SourceDir() + "resources/Skins/quorvel.ini", uitest::SourceDir() + "resources/", nullptr));
  const QRgb key = skin.colorKey.rgb() & 0xFFFFFF;
  for (int page = 0; page < static_cast<int>(skin.tabs.size()); ++page) {
    // The normal look of the page: the skin image with the page image on it.
    QImage normal = skin.image.copy();
    {
      QPainter p(&normal);
      p.drawImage(skin.tabs[page].Rect().topLeft(), skin.tabs[page].image);
    }
    for (const auto& c : skin.tabs[page].controls) {
      int pressedDiff = 0, hoverDiff = 0, keyPixels = 0, total = 0;
      for (const QRect& r : c.shape)
        for (int y = r.top(); y <= r.bottom(); ++y)
          for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb n = normal.pixel(x, y) & 0xFFFFFF;
            const QRgb pr = skin.pressedImage.pixel(c.sx + x - c.x, c.sy + y - c.y) & 0xFFFFFF;
            const QRgb hv = skin.hoverImage.pixel(c.sx + x - c.x, c.sy + y - c.y) & 0xFFFFFF;
            pressedDiff += pr != n;
            hoverDiff += hv != n;
            keyPixels += (pr == key) + (hv == key);
            ++total;
          }
      EXPECT_GT(pressedDiff, total / 4) << "page " << page << " command " << c.command;
      EXPECT_GT(hoverDiff, total / 4) << "page " << page << " command " << c.command;
      EXPECT_EQ(keyPixels, 0) << "page " << page << " command " << c.command;
    }
  }
}

TEST(DefaultSkin, RendersEveryPage) {
  uitest::App();
  core::Catalogue().Load(uitest::SourceDir() + "resources/Messages.ini");
  ui::SetResourceDirectory(uitest::SourceDir() + "resources/");
  ui::Skin skin;
  ASSERT_TRUE(skin.Load(uitest::SourceDir() + "resources/Skins/quorvel.ini", uitest::SourceDir() + "resources/", nullptr));
  ui::MainWindow window(skin, "quorvel", nullptr, nullptr);
  window.SetStatusText(QStringLiteral("Registered as 7771234567. Ready to call."));
  window.ShowNumber(QStringLiteral("+44 20 7946 0018"));
  window.DrawBalance(QStringLiteral("12.5 EUR"), QStringLiteral("41:40"));
  const char* preview = std::getenv("QUORVEL_UI_PREVIEW");
  for (int page : {0, 1, 2}) {
    window.SelectPage(page);
    const QImage shot = window.grab().toImage();
    EXPECT_EQ(shot.size(), QSize(skin.width, skin.height));
    if (preview) shot.save(QString::fromLocal8Bit(preview) + QStringLiteral("/page%1.png").arg(page));
  }
  if (preview) {
    // The dial pad with "5" pressed, Dial hovered and Record latched.
    window.SelectPage(1);
    auto send = [&](QEvent::Type type, QPoint p, Qt::MouseButtons buttons) {
      QMouseEvent e(type, QPointF(p), QPointF(window.mapToGlobal(p)),
                    type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
      QApplication::sendEvent(&window, &e);
    };
    send(QEvent::MouseButtonPress, QPoint(262, 196), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPoint(262, 196), Qt::NoButton);
    send(QEvent::MouseMove, QPoint(85, 573), Qt::NoButton);
    send(QEvent::MouseButtonPress, QPoint(150, 366), Qt::LeftButton);
    window.grab().toImage().save(QString::fromLocal8Bit(preview) + QStringLiteral("/looks.png"));
    send(QEvent::MouseButtonRelease, QPoint(150, 366), Qt::NoButton);
  }
}

}  // namespace
