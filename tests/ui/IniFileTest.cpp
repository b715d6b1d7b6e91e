// The private-profile reading rules of the INI reader.
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "platform/ini/IniFile.h"

namespace {

TEST(IniFile, ReadsWithProfileRules) {
  ini::IniFile f;
  f.Parse(
      "\xEF\xBB\xBF"
      "stray=before any section\r\n"
      "[Skin]\r\n"
      "  Bitmap =  skin.bmp  \r\n"
      "Quoted=\"  a b  \"\n"
      "Single='x'\n"
      "Mismatched=\"x'\n"
      "Inner=a\"b\"c\n"
      "Empty=\n"
      "NoEquals\n"
      "bitmap=second wins never\n"
      "[ other section ]\n"
      "Key=1\n"
      "[SKIN]\n"
      "Late=added to the first Skin section\n");
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"Skin", "Bitmap", "skin.bmp"},      // blanks around key and value removed
      {"skin", "BITMAP", "skin.bmp"},      // case ignored, first key wins
      {"Skin", "Quoted", "  a b  "},       // one pair of quotes removed, inner blanks kept
      {"Skin", "Single", "x"},
      {"Skin", "Mismatched", "\"x'"},
      {"Skin", "Inner", "a\"b\"c"},
      {"Skin", "Empty", ""},
      {"Skin", "NoEquals", ""},
      {"Other Section", "key", "1"},
      {"Skin", "Late", "added to the first Skin section"},
      {"Skin", "stray", "default"},        // lines before a header belong to no section
      {"Missing", "Bitmap", "default"},
  };
  for (const auto& c : cases) EXPECT_EQ(f.Get(c.section, c.key, "default"), c.expected) << c.section << "/" << c.key;
  EXPECT_TRUE(f.Has("Skin", "Empty"));
  EXPECT_FALSE(f.Has("Skin", "Nothing"));
  EXPECT_EQ(f.Keys("Skin").size(), 8u);
}

TEST(IniFile, CutsValuesAtTheBufferLength) {
  ini::IniFile f;
  f.Parse("[S]\nLong=" + std::string(300, 'x') + "\nUtf8=ab\xC3\xA9" "cd\n");
  EXPECT_EQ(f.Get("S", "Long", "", 126).size(), 126u);
  EXPECT_EQ(f.Get("S", "Long", "", 254).size(), 254u);
  EXPECT_EQ(f.Get("S", "Utf8", "", 3), "ab");  // never half a character
  EXPECT_EQ(f.Get("S", "Utf8", "", 4), "ab\xC3\xA9");
  EXPECT_EQ(f.Get("S", "Missing", std::string(200, 'd'), 62).size(), 62u);
}

TEST(IniFile, ReadsIntegersAndFiles) {
  const std::string dir = uitest::ScratchDir("ini");
  uitest::WriteFile(dir + "a.ini", "[S]\nN= -42xyz\nT=abc\n");
  ini::IniFile f;
  ASSERT_TRUE(f.Load(dir + "a.ini"));
  EXPECT_EQ(f.GetInt("S", "N", 7), -42);
  EXPECT_EQ(f.GetInt("S", "T", 7), 0);
  EXPECT_EQ(f.GetInt("S", "Missing", 7), 7);
  EXPECT_FALSE(f.Load(dir + "missing.ini"));
  EXPECT_TRUE(f.Empty());
  EXPECT_EQ(ini::ReadProfileString(dir + "missing.ini", "S", "N", "d", 10), "d");
  EXPECT_EQ(ini::ReadProfileString(dir + "a.ini", "s", "t", "d", 10), "abc");
}

}  // namespace
