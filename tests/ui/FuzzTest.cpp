// Brief random mutation of INI text, skin files and bitmap files: loading may fail, but never
// crashes, hangs or reads outside its input (the sanitizer build checks the last).
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "UiTestSupport.h"
#include "platform/ini/IniFile.h"
#include "ui/Skin.h"
#include "ui/SkinImage.h"
#include "ui/SkinValues.h"

namespace {

std::string Mutate(std::string s, std::mt19937& rng) {
  static const char alphabet[] = "[]=,;\"' \t\r\n-0123456789abcTab";
  std::uniform_int_distribution<int> op(0, 3);
  const int edits = 1 + static_cast<int>(rng() % 8);
  for (int e = 0; e < edits; ++e) {
    const std::size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
    switch (op(rng)) {
      case 0: if (!s.empty() && pos < s.size()) s.erase(pos, 1 + rng() % 4); break;
      case 1: s.insert(pos, 1, alphabet[rng() % (sizeof alphabet - 1)]); break;
      case 2: if (pos < s.size()) s[pos] = static_cast<char>(rng() & 0xFF); break;
      case 3: if (!s.empty()) s.insert(pos, s.substr(rng() % s.size(), 1 + rng() % 16)); break;
    }
  }
  return s;
}

TEST(Fuzz, IniAndValueParsers) {
  std::mt19937 rng(12345);
  const std::string seed = "[Skin]\nBitmap=skin.bmp\nStatusDisplay=1,2,3,4\nColorKey=255,0,255\n[P]\nDial=1,2,3,4,5,6\n";
  for (int i = 0; i < 3000; ++i) {
    const std::string text = Mutate(seed, rng);
    ini::IniFile f;
    f.Parse(text);
    for (const auto& section : f.Sections())
      for (const auto& key : f.Keys(section)) {
        const std::string v = f.Get(section, key, "", 1 + rng() % 130);
        ui::ParseRectangle(v);
        ui::ParseColour(v);
        ui::ParseControlLine(v);
        f.GetInt(section, key, 0);
      }
  }
}

TEST(Fuzz, SkinFilesAndBitmaps) {
  uitest::App();
  const std::string dir = uitest::ScratchDir("fuzz");
  std::filesystem::create_directories(dir + "Skins");
  QImage img(16, 12, QImage::Format_RGB32);
  img.fill(qRgb(30, 60, 90));
  img.setPixel(0, 0, qRgb(255, 0, 255));
  uitest::WriteBmp24(dir + "Skins/a.bmp", img);
  std::vector<std::uint8_t> bmp;
  {
    std::FILE* f = std::fopen((dir + "Skins/a.bmp").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    int c;
    while ((c = std::fgetc(f)) != EOF) bmp.push_back(static_cast<std::uint8_t>(c));
    std::fclose(f);
  }
  std::mt19937 rng(777);
  // Bitmaps: mutated headers and sizes decode to an image or to nothing.
  for (int i = 0; i < 3000; ++i) {
    std::vector<std::uint8_t> b = bmp;
    const int edits = 1 + static_cast<int>(rng() % 6);
    for (int e = 0; e < edits; ++e) b[rng() % 60] = static_cast<std::uint8_t>(rng());
    b.resize(rng() % 3 == 0 ? rng() % b.size() : b.size());
    const QImage out = ui::DecodeBmp(b.data(), b.size());
    if (!out.isNull()) {
      EXPECT_LE(static_cast<long long>(out.width()) * out.height(), ui::kMaxImagePixels);
    }
  }
  // Skin files.
  const std::string seed =
      "[Skin]\nBitmap=a.bmp\nButtons=a.bmp\nColorKey=255,0,255\nTab0=P0\nTab1=P1\nStatusDisplay=0,0,10,10\n"
      "[P0]\nBitmap=a.bmp\nPlacing=2,2\nDial=8,8,1,1,0,0\nButton1=40,40,-5,-5,10,10\n"
      "[P1]\nBitmap=a.bmp\nRecord=5,5,5,5,-3,20\n";
  for (int i = 0; i < 300; ++i) {
    uitest::WriteFile(dir + "skin.ini", Mutate(seed, rng));
    ui::Skin skin;
    int error = -1;
    if (skin.Load(dir + "skin.ini", dir, &error)) {
      for (const auto& tab : skin.tabs)
        for (const auto& c : tab.controls) EXPECT_TRUE(c.shape.isEmpty() || c.Rect().contains(c.shape.boundingRect()));
    } else {
      EXPECT_GE(error, 13);
      EXPECT_LE(error, 16);
    }
  }
}

}  // namespace
