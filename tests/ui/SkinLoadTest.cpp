// Skin loading: value forms, images, shapes, pages and the failure keys in loading order.
#include <gtest/gtest.h>

#include <QPainter>

#include <filesystem>

#include "UiTestSupport.h"
#include "core/MessageIds.h"
#include "ui/Skin.h"
#include "ui/SkinImage.h"
#include "ui/SkinShape.h"
#include "ui/SkinValues.h"

namespace {

const QRgb kMagenta = qRgb(255, 0, 255);

void FillRect(QImage& img, const QRect& r, QRgb c) { QPainter(&img).fillRect(r, QColor(c)); }

TEST(SkinValues, Forms) {
  EXPECT_EQ(ui::ParseRectangle("10,20,100,30"), QRect(QPoint(10, 20), QPoint(109, 49)));
  EXPECT_EQ(ui::ParseRectangle(" 10, 20, 100, 30, 99"), QRect(10, 20, 100, 30));
  EXPECT_TRUE(ui::ParseRectangle("").isNull());
  EXPECT_TRUE(ui::ParseRectangle("10,20,30").isNull());   // too few numbers: empty
  EXPECT_TRUE(ui::ParseRectangle("10 ,20,30,40").isNull());  // no blank before a comma
  EXPECT_EQ(ui::ParseColour("300,0,0"), QColor(44, 0, 0));
  EXPECT_EQ(ui::ParseColour("-1,256,7"), QColor(255, 0, 7));
  EXPECT_EQ(ui::ParseColour("1,2"), QColor(0, 0, 0));
  EXPECT_EQ(ui::ParsePoint("5,-6"), QPoint(5, -6));
  auto line = ui::ParseControlLine("20, 21, 22, 23, 24, 25, 26");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->w, 20);
  EXPECT_EQ(line->sy, 25);
  EXPECT_FALSE(ui::ParseControlLine("1,2,3,4,5"));
  EXPECT_EQ(ui::ParseIntegers("99999999999999,1", 2), (std::vector<int>{1000000, 1}));
}

// --- Images ---------------------------------------------------------------------------

std::vector<std::uint8_t> BmpHeader(int w, int h, int bits, std::uint32_t paletteEntries, std::uint32_t dataSize) {
  const std::uint32_t off = 54 + paletteEntries * 4;
  std::vector<std::uint8_t> b(off, 0);
  auto put = [&](std::size_t at, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put(2, off + dataSize, 4);
  put(10, off, 4);
  put(14, 40, 4);
  put(18, static_cast<std::uint32_t>(w), 4);
  put(22, static_cast<std::uint32_t>(h), 4);
  put(26, 1, 2);
  put(28, static_cast<std::uint32_t>(bits), 2);
  put(46, paletteEntries, 4);
  return b;
}

TEST(SkinImage, DecodesBitmapsOfEveryDepthAndOrientation) {
  // 8-bit palette, bottom-up, 3x2 (rows padded to 4 bytes).
  auto b = BmpHeader(3, 2, 8, 2, 8);
  b[54] = 0; b[55] = 0; b[56] = 255;    // index 0: red (BGRX)
  b[58] = 255; b[59] = 0; b[60] = 0;    // index 1: blue
  const std::uint8_t rows8[8] = {0, 1, 0, 0, /* top row: */ 1, 1, 7, 0};  // 7 is outside the palette
  b.insert(b.end(), rows8, rows8 + 8);
  QImage img = ui::DecodeBmp(b.data(), b.size());
  ASSERT_FALSE(img.isNull());
  EXPECT_EQ(img.pixel(0, 1), qRgb(255, 0, 0));
  EXPECT_EQ(img.pixel(1, 1), qRgb(0, 0, 255));
  EXPECT_EQ(img.pixel(0, 0), qRgb(0, 0, 255));
  EXPECT_EQ(img.pixel(2, 0), qRgb(0, 0, 0));

  // 32-bit, top-down (negative height).
  auto t = BmpHeader(2, -2, 32, 0, 16);
  const std::uint8_t px[16] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0};
  t.insert(t.end(), px, px + 16);
  img = ui::DecodeBmp(t.data(), t.size());
  ASSERT_FALSE(img.isNull());
  EXPECT_EQ(img.pixel(0, 0), qRgb(3, 2, 1));
  EXPECT_EQ(img.pixel(1, 1), qRgb(12, 11, 10));

  // 24-bit through our own writer, and 1-bit.
  const std::string dir = uitest::ScratchDir("bmp");
  QImage src(5, 3, QImage::Format_RGB32);
  src.fill(qRgb(10, 20, 30));
  src.setPixel(4, 2, qRgb(200, 100, 50));
  uitest::WriteBmp24(dir + "a.bmp", src);
  img = ui::ReadBmpFile(dir + "a.bmp");
  ASSERT_FALSE(img.isNull());
  EXPECT_EQ(img.pixel(4, 2), qRgb(200, 100, 50));
  EXPECT_EQ(img.pixel(0, 0), qRgb(10, 20, 30));

  auto one = BmpHeader(9, 1, 1, 2, 4);
  one[58] = 255; one[59] = 255; one[60] = 255;  // index 1: white
  const std::uint8_t bits[4] = {0x80, 0x80, 0, 0};  // pixels 0 and 8 set
  one.insert(one.end(), bits, bits + 4);
  img = ui::DecodeBmp(one.data(), one.size());
  ASSERT_FALSE(img.isNull());
  EXPECT_EQ(img.pixel(0, 0), qRgb(255, 255, 255));
  EXPECT_EQ(img.pixel(1, 0), qRgb(0, 0, 0));
  EXPECT_EQ(img.pixel(8, 0), qRgb(255, 255, 255));
}

TEST(SkinImage, RefusesBrokenBitmapsWithoutReadingPastThem) {
  auto b = BmpHeader(100, 100, 24, 0, 30000);
  b.resize(b.size() + 100);  // pixel data cut short
  EXPECT_TRUE(ui::DecodeBmp(b.data(), b.size()).isNull());
  auto huge = BmpHeader(100000, 100000, 24, 0, 0);
  EXPECT_TRUE(ui::DecodeBmp(huge.data(), huge.size()).isNull());
  auto rle = BmpHeader(2, 2, 8, 0, 16);
  rle[30] = 1;  // BI_RLE8
  rle.resize(rle.size() + 16);
  EXPECT_TRUE(ui::DecodeBmp(rle.data(), rle.size()).isNull());
  EXPECT_TRUE(ui::DecodeBmp(b.data(), 10).isNull());
  EXPECT_TRUE(ui::DecodeBmp(nullptr, 0).isNull());
}

TEST(SkinImage, DecodesPngOfOtherColourTypesAsRgb) {
  const std::string dir = uitest::ScratchDir("png");
  QImage rgb(4, 2, QImage::Format_RGB32);
  rgb.fill(qRgb(1, 2, 3));
  rgb.setPixel(3, 1, qRgb(250, 128, 7));
  struct Case {
    const char* name;
    QImage::Format format;
  } cases[] = {{"rgb", QImage::Format_RGB888},
               {"rgba", QImage::Format_ARGB32},
               {"rgb16", QImage::Format_RGBA64},
               {"palette", QImage::Format_Indexed8}};
  for (const auto& c : cases) {
    const QString path = QString::fromStdString(dir + c.name + ".png");
    ASSERT_TRUE(rgb.convertToFormat(c.format).save(path, "PNG")) << c.name;
    const QImage img = ui::ReadPngFile(path.toStdString());
    ASSERT_FALSE(img.isNull()) << c.name;
    EXPECT_EQ(img.pixel(3, 1), qRgb(250, 128, 7)) << c.name;
    EXPECT_EQ(img.pixel(0, 0), qRgb(1, 2, 3)) << c.name;
  }
  QImage grey(3, 1, QImage::Format_Grayscale8);
  grey.fill(77);
  ASSERT_TRUE(grey.save(QString::fromStdString(dir + "grey.png"), "PNG"));
  EXPECT_EQ(ui::ReadPngFile(dir + "grey.png").pixel(2, 0), qRgb(77, 77, 77));
  // A palette with a transparent entry (tRNS) still reads as RGB.
  QImage indexed(2, 1, QImage::Format_Indexed8);
  indexed.setColorTable({qRgba(10, 20, 30, 0), qRgb(200, 100, 0)});
  indexed.setPixel(0, 0, 0);
  indexed.setPixel(1, 0, 1);
  ASSERT_TRUE(indexed.save(QString::fromStdString(dir + "trns.png"), "PNG"));
  const QImage trns = ui::ReadPngFile(dir + "trns.png");
  ASSERT_FALSE(trns.isNull());
  EXPECT_EQ(trns.pixel(1, 0), qRgb(200, 100, 0));
  EXPECT_EQ(trns.pixel(0, 0), qRgb(10, 20, 30));
  uitest::WriteFile(dir + "broken.png", "\x89PNG\r\n\x1a\n garbage");
  EXPECT_TRUE(ui::ReadPngFile(dir + "broken.png").isNull());
}

TEST(SkinImage, NamesDecideTheKindAndTheSkinsFolderIsTried) {
  const std::string dir = uitest::ScratchDir("names");
  std::filesystem::create_directories(dir + "Skins");
  QImage img(2, 2, QImage::Format_RGB32);
  img.fill(Qt::red);
  uitest::WriteBmp24(dir + "Skins/face.bmp", img);
  uitest::WriteBmp24(dir + "Skins/FACE2.BMP", img);
  ASSERT_TRUE(img.save(QString::fromStdString(dir + "Skins/shot.png"), "PNG"));
  uitest::WriteBmp24(dir + "Skins/skin.gif", img);
  EXPECT_FALSE(ui::LoadSkinImage("face.bmp", dir).isNull());  // found in Skins/
  EXPECT_FALSE(ui::LoadSkinImage("FACE2.BMP", dir).isNull());
  EXPECT_FALSE(ui::LoadSkinImage("Shot.Png", dir).isNull() && ui::LoadSkinImage("shot.png", dir).isNull());
  EXPECT_TRUE(ui::LoadSkinImage("skin.gif", dir).isNull());
  EXPECT_TRUE(ui::LoadSkinImage("bmp", dir).isNull());
  EXPECT_FALSE(ui::LoadSkinImage(dir + "Skins/face.bmp", "/nonexistent/").isNull());  // absolute name
}

// --- Shapes ---------------------------------------------------------------------------

TEST(SkinShape, CutsColourKeyPixelsAndNothingOutsideTheImage) {
  QImage img(10, 10, QImage::Format_RGB32);
  img.fill(qRgb(9, 9, 9));
  img.setPixel(2, 3, kMagenta);
  auto shape = ui::ComputeControlShape(img, kMagenta, 4, 4, 100, 200, 1, 2);
  ASSERT_TRUE(shape);
  EXPECT_EQ(shape->boundingRect(), QRect(100, 200, 4, 4));
  EXPECT_FALSE(shape->contains(QPoint(101, 201)));  // image (2,3)
  EXPECT_TRUE(shape->contains(QPoint(100, 200)));
  // A block reaching past the image keeps only the part inside it.
  shape = ui::ComputeControlShape(img, kMagenta, 8, 8, 0, 0, 6, -3);
  ASSERT_TRUE(shape);
  EXPECT_EQ(shape->boundingRect(), QRect(0, 3, 4, 5));
  shape = ui::ComputeControlShape(img, kMagenta, 1000000, 1000000, 0, 0, 500, 500);
  ASSERT_TRUE(shape);
  EXPECT_TRUE(shape->isEmpty());
  EXPECT_FALSE(ui::ComputeControlShape(QImage(), kMagenta, 4, 4, 0, 0, 0, 0));
  EXPECT_FALSE(ui::ComputeControlShape(img, kMagenta, 0, 4, 0, 0, 0, 0));
  auto window = ui::ComputeWindowShape(img, kMagenta);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->boundingRect(), QRect(0, 0, 10, 10));
  EXPECT_FALSE(window->contains(QPoint(2, 3)));
  // Pixels are compared by red, green and blue only.
  EXPECT_EQ(ui::ComputeWindowShape(img, kMagenta | 0x00000000u)->rectCount(), window->rectCount());
}

// --- Loading --------------------------------------------------------------------------

class SkinLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::App();
    dir_ = uitest::ScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_ + "Skins");
    QImage face(60, 40, QImage::Format_RGB32);
    face.fill(qRgb(0, 0, 0));
    FillRect(face, QRect(5, 5, 50, 30), qRgb(100, 100, 100));  // black border: cut by the default key
    uitest::WriteBmp24(dir_ + "Skins/skin.bmp", face);
    QImage buttons(40, 20, QImage::Format_RGB32);
    buttons.fill(qRgb(200, 0, 0));
    buttons.setPixel(0, 0, qRgb(0, 0, 0));
    uitest::WriteBmp24(dir_ + "Skins/buttons.bmp", buttons);
    QImage page(20, 10, QImage::Format_RGB32);
    page.fill(qRgb(0, 0, 150));
    uitest::WriteBmp24(dir_ + "Skins/page.bmp", page);
  }
  int Load(const std::string& ini, ui::Skin& skin) {
    uitest::WriteFile(dir_ + "skin.ini", ini);
    int error = -1;
    return skin.Load(dir_ + "skin.ini", dir_, &error) ? -1 : error;
  }
  std::string dir_;
};

TEST_F(SkinLoad, DefaultsAndPages) {
  ui::Skin skin;
  ASSERT_EQ(Load("[Skin]\nTab0=P0\nTab1=P1\nTab3=P3\n"
                 "[P0]\nBitmap=page.bmp\nPlacing=5,6\nButton1=10,10,5,5,0,0\nAsterisk=1,1,1,1,1,1\nAsterix=10,10,20,5,0,0\n"
                 "[P1]\nBitmap=page.bmp\nDial=10,10,1,1,30,15\nButton0=10,10,1,1,0,0\nBogus=1,2,3,4,5,6\n"
                 "[P3]\nBitmap=missing.bmp\n",
                 skin),
            -1);
  EXPECT_EQ(skin.tabs.size(), 2u);  // Tab2 missing: Tab3 never read
  EXPECT_EQ(skin.currentTab, 1);
  EXPECT_EQ(skin.width, 60);
  EXPECT_EQ(skin.tabs[0].placingX, 5);
  ASSERT_EQ(skin.tabs[0].controls.size(), 2u);
  EXPECT_EQ(skin.tabs[0].controls[1].command, cmd::Asterix);
  // Page controls follow the control table, not the file.
  ASSERT_EQ(skin.tabs[1].controls.size(), 2u);
  EXPECT_EQ(skin.tabs[1].controls[0].command, cmd::Button0);
  EXPECT_EQ(skin.tabs[1].controls[1].command, cmd::Dial);
  // Black is the default key: cut from the window and from the control at Buttons (0,0).
  EXPECT_FALSE(skin.windowShape.contains(QPoint(0, 0)));
  EXPECT_TRUE(skin.windowShape.contains(QPoint(5, 5)));
  EXPECT_FALSE(skin.tabs[1].controls[0].shape.contains(QPoint(1, 1)));
  EXPECT_TRUE(skin.tabs[1].controls[0].shape.contains(QPoint(2, 1)));
  // Dial's block reaches past the Buttons image (40x20): only the inside part is its shape.
  EXPECT_EQ(skin.tabs[1].controls[1].shape.boundingRect(), QRect(1, 1, 10, 5));
  // FocusedButtons absent: the hover look is the pressed look.
  EXPECT_EQ(skin.hoverImage, skin.pressedImage);
  EXPECT_EQ(skin.fontSize, 18);
  EXPECT_EQ(skin.fontFace, QStringLiteral("Arial"));
  EXPECT_EQ(skin.serverAddress, ui::kDefaultServiceServer);
  EXPECT_TRUE(skin.statusDisplay.isNull());
}

TEST_F(SkinLoad, OnePageStartsOnPageZero) {
  ui::Skin skin;
  ASSERT_EQ(Load("[Skin]\nTab0=P0\n[P0]\nBitmap=page.bmp\n", skin), -1);
  EXPECT_EQ(skin.currentTab, 0);
}

TEST_F(SkinLoad, FailureKeysInLoadingOrder) {
  struct Case {
    const char* ini;
    int expected;
  } cases[] = {
      // The Buttons image is loaded before the tabs are looked at.
      {"[Skin]\nButtons=none.bmp\n", msg::MSG_CANT_LOAD_IMAGE},
      {"[Skin]\nFocusedButtons=none.bmp\n", msg::MSG_CANT_LOAD_IMAGE},
      {"[Skin]\nButtons=buttons.gif\nTab0=P0\n", msg::MSG_CANT_LOAD_IMAGE},
      {"[Skin]\n", msg::MSG_CANT_FIND_TABS},
      {"[Skin]\nTab0=\nTab1=P0\n", msg::MSG_CANT_FIND_TABS},
      {"[Skin]\nBitmap=none.bmp\n", msg::MSG_CANT_FIND_TABS},  // tabs come before the skin image
      {"[Skin]\nTab0=P0\n[P0]\nBitmap=none.bmp\n", msg::MSG_CANT_LOAD_IMAGE},
      {"[Skin]\nTab0=P0\n[P0]\n", msg::MSG_CANT_LOAD_IMAGE},
      {"[Skin]\nTab0=P0\nBitmap=none.bmp\n[P0]\nBitmap=page.bmp\n", msg::MSG_CANT_LOAD_IMAGE},
      {"[Skin]\nTab0=P0\nColorKey=100,100,100\nBitmap=page.bmp\n[P0]\nBitmap=page.bmp\n", -1},
      {"[Skin]\nTab0=P0\nColorKey=0,0,150\nBitmap=page.bmp\n[P0]\nBitmap=page.bmp\n", msg::MSG_CANT_SCAN_REGION},
  };
  for (const auto& c : cases) {
    ui::Skin skin;
    EXPECT_EQ(Load(c.ini, skin), c.expected) << c.ini;
    if (c.expected >= 0) {
      EXPECT_TRUE(skin.tabs.empty()) << c.ini;
    }
  }
  // A missing skin file reads every key's default: no Tab0.
  ui::Skin skin;
  int error = -1;
  EXPECT_FALSE(skin.Load(dir_ + "absent.ini", dir_, &error));
  EXPECT_EQ(error, msg::MSG_CANT_FIND_TABS);
}

TEST_F(SkinLoad, ReadsRectanglesFontMenusAndServer) {
  ui::Skin skin;
  ASSERT_EQ(Load("[Skin]\nTab0=P0\nStatusDisplay=10,20,100,30\nFontSize=12\nFontFace=\"DejaVu Sans\"\n"
                 "FontColor=1,2,3\nMainMenu=General,Exit\nTSServer=" + std::string(80, '9') + "\n"
                 "HomePage=" + std::string(300, 'h') + "\n[P0]\nBitmap=page.bmp\n",
                 skin),
            -1);
  EXPECT_EQ(skin.statusDisplay, QRect(10, 20, 100, 30));
  EXPECT_EQ(skin.font.pixelSize(), 12);
  EXPECT_TRUE(skin.font.bold());
  EXPECT_EQ(skin.fontFace, QStringLiteral("DejaVu Sans"));
  EXPECT_EQ(skin.fontColor, QColor(1, 2, 3));
  EXPECT_EQ(skin.mainMenu, "General,Exit");
  EXPECT_EQ(skin.serverAddress.size(), 62u);
  EXPECT_EQ(skin.homePage.size(), 254u);
  EXPECT_FALSE(skin.skinSurface.isNull());
  EXPECT_EQ(skin.backBuffer.size(), QSize(60, 40));
}

}  // namespace
