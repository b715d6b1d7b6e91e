// Parsing rules of the message catalogue and the shipped catalogues.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/store/TempDir.h"
#include "core/MessageCatalogue.h"
#include "core/MessageIds.h"

namespace {

core::MessageCatalogue LoadText(const std::string& text) {
  TempDir dir;
  WriteFileBytes(dir.File("Messages.ini"), text);
  core::MessageCatalogue catalogue;
  catalogue.Load(dir.File("Messages.ini"));
  return catalogue;
}

TEST(MessageCatalogue, OneLineFileGivesCountOfItsIndexPlusOne) {
  const auto c = LoadText("MSG_OK=OK");
  EXPECT_EQ(c.Count(), 146);
  EXPECT_EQ(c.GetText(msg::MSG_OK), "OK");
  EXPECT_TRUE(c.GetText(0).isEmpty());
  EXPECT_TRUE(c.GetText(196).isEmpty());
  EXPECT_TRUE(c.GetText(-1).isEmpty());
  EXPECT_TRUE(c.GetText(1000).isEmpty());
}

TEST(MessageCatalogue, MissingFileAndFileWithoutKnownKeysAreEmpty) {
  core::MessageCatalogue c;
  c.Load("/nonexistent/dir/Messages.ini");
  EXPECT_EQ(c.Count(), 0);
  EXPECT_TRUE(c.GetText(0).isEmpty());
  EXPECT_EQ(LoadText("[Messages]\n; comment\n\nNOT_A_KEY=x\nmsg_ok=lower case\n").Count(), 0);
}

TEST(MessageCatalogue, LineRules) {
  struct Case {
    const char* name;
    std::string file;
    int index;
    QString expected;
  };
  const Case cases[] = {
      {"blank before = defines nothing", "MSG_OK =x\n", msg::MSG_OK, ""},
      {"value kept untrimmed", "MSG_OK= spaced \n", msg::MSG_OK, " spaced "},
      {"only the first = splits", "MSG_OK=a=b\n", msg::MSG_OK, "a=b"},
      {"CR LF removed", "MSG_OK=dos\r\n", msg::MSG_OK, "dos"},
      {"sections do not matter", "[Other]\nMSG_ERROR=e\n[More]\n", msg::MSG_ERROR, "e"},
      {"comment with = is an unknown key", ";MSG_ERROR=x\n", msg::MSG_ERROR, ""},
      {"second of two wins", "MSG_OK=one\nMSG_OK=two\n", msg::MSG_OK, "two"},
      {"empty value", "MSG_OK=\n", msg::MSG_OK, ""},
      {"escape n gives two lines", "MSG_OK=a\\nb\n", msg::MSG_OK, "a\nb"},
      {"all control escapes", "MSG_OK=\\a\\b\\f\\n\\r\\t\\v\n", msg::MSG_OK, "\a\b\f\n\r\t\v"},
      {"backslash before another character", "MSG_OK=\\\\ \\q \\\"\n", msg::MSG_OK, "\\ q \""},
      {"trailing backslash dropped", "MSG_OK=end\\\n", msg::MSG_OK, "end"},
      {"UTF-8 decoded", "MSG_OK=Готов\n", msg::MSG_OK, QString::fromUtf8("Готов")},
      {"invalid UTF-8 replaced", "MSG_OK=a\xFF" "b\n", msg::MSG_OK, QString::fromUtf8("a\xEF\xBF\xBD" "b")},
      {"byte-order mark skipped", "\xEF\xBB\xBFMSG_ERROR=bom\n", msg::MSG_ERROR, "bom"},
  };
  for (const Case& c : cases) {
    const auto catalogue = LoadText(c.file);
    EXPECT_EQ(catalogue.GetText(c.index), c.expected) << c.name;
  }
}

TEST(MessageCatalogue, LongLinesAreReadIn1022BytePieces) {
  // The first piece holds "MSG_OK=" and 1015 letters; the rest of the line is read as a line
  // of its own and defines MSG_ERROR.
  const std::string value(1022 - 7, 'a');
  const auto c = LoadText("MSG_OK=" + value + "MSG_ERROR=tail\nMSG_CANCEL=next\n");
  EXPECT_EQ(c.GetText(msg::MSG_OK), QString::fromStdString(value));
  EXPECT_EQ(c.GetText(msg::MSG_ERROR), "tail");
  EXPECT_EQ(c.GetText(msg::MSG_CANCEL), "next");
  // A line of exactly 1022 bytes plus its LF: the LF alone forms an empty next line.
  const std::string exact(1022 - 7, 'b');
  EXPECT_EQ(LoadText("MSG_OK=" + exact + "\nMSG_ERROR=x\n").GetText(msg::MSG_OK),
            QString::fromStdString(exact));
}

TEST(MessageCatalogue, FindKeyAndFree) {
  EXPECT_EQ(core::MessageCatalogue::FindKey("MSG_ERROR"), 0);
  EXPECT_EQ(core::MessageCatalogue::FindKey("MSG_RECOMMENDED_TO_LOAD_UPDATES"), 196);
  EXPECT_EQ(core::MessageCatalogue::FindKey("LANG_ID"), 193);
  EXPECT_EQ(core::MessageCatalogue::FindKey("MSG_OK "), -1);
  EXPECT_EQ(core::MessageCatalogue::FindKey(""), -1);
  auto c = LoadText("MSG_OK=OK\n");
  c.Free();
  EXPECT_EQ(c.Count(), 0);
  EXPECT_TRUE(c.GetText(msg::MSG_OK).isEmpty());
  EXPECT_EQ(&core::Catalogue(), &core::Catalogue());
}

int CountPlaceholders(const QString& text, const QString& placeholder) {
  return static_cast<int>(text.count(placeholder));
}

TEST(ShippedCatalogues, EveryKeyFilledAndPlaceholdersKept) {
  const std::string source = std::getenv("QUORVEL_SOURCE_DIR") ? std::getenv("QUORVEL_SOURCE_DIR") : "";
  ASSERT_FALSE(source.empty());
  const std::pair<std::string, QString> files[] = {
      {source + "/resources/Messages.ini", "en"},
      {source + "/resources/lang/ru/Messages.ini", "ru"}};
  for (const auto& [path, lang] : files) {
    SCOPED_TRACE(path);
    core::MessageCatalogue c;
    c.Load(path);
    ASSERT_EQ(c.Count(), msg::MESSAGE_COUNT);
    for (int i = 0; i < msg::MESSAGE_COUNT; ++i) EXPECT_FALSE(c.GetText(i).isEmpty()) << msg::kKeys[i];
    EXPECT_EQ(c.GetText(msg::LANG_ID), lang);
    EXPECT_EQ(c.GetText(msg::MSG_CALLTO), "callto");
    EXPECT_EQ(CountPlaceholders(c.GetText(msg::MSG_GKREGFAILUNKNOWN), "%d"), 1);
    EXPECT_EQ(CountPlaceholders(c.GetText(msg::MSG_CALLTO_ASSOCIATION), "%s"), 1);
    EXPECT_EQ(CountPlaceholders(c.GetText(msg::MSG_ASSOCIATE_THIS_PROGRAM_ETC), "%s"), 1);
    EXPECT_EQ(CountPlaceholders(c.GetText(msg::MSG_NEW_UPDATE), "%s"), 2);
    // MOS, loss (followed by a literal "%"), jitter, round trip.
    EXPECT_EQ(CountPlaceholders(c.GetText(msg::MSG_CALL_QUALITY), "%s"), 4);
    EXPECT_EQ(CountPlaceholders(c.GetText(msg::MSG_CALL_QUALITY), "%s%%"), 1);
    EXPECT_EQ(CountPlaceholders(c.GetText(msg::MSG_CALL_QUALITY), "%"), 6);
    EXPECT_EQ(CountPlaceholders(c.GetText(msg::MSG_MISSED_CALLS), "%s"), 1);  // the number of calls
    EXPECT_EQ(CountPlaceholders(c.GetText(msg::MSG_MISSED_CALLS), "%"), 1);
    for (int i = 0; i < msg::MESSAGE_COUNT; ++i) {
      if (i == msg::MSG_GKREGFAILUNKNOWN || i == msg::MSG_CALLTO_ASSOCIATION ||
          i == msg::MSG_ASSOCIATE_THIS_PROGRAM_ETC || i == msg::MSG_NEW_UPDATE || i == msg::MSG_CALL_QUALITY ||
          i == msg::MSG_MISSED_CALLS)
        continue;
      EXPECT_FALSE(c.GetText(i).contains(u'%')) << msg::kKeys[i];
    }
    // Groups are stored in 32-byte records: the default names must fit whole.
    for (int g : {msg::MSG_FRIENDS, msg::MSG_BUSINESS, msg::MSG_BLACK_LOG})
      EXPECT_LE(c.GetTextUtf8(g).size(), 31u) << msg::kKeys[g];
  }
}

// Texts say what their place shows: the tooltip of the button that hides the window is not the
// menu's Exit, the contact dialog's title is not the account's, the warning after the account
// dialog was cancelled names what is missing, and a label whose unit is kept out of sight
// carries it.
TEST(ShippedCatalogues, TextsFitWhereTheyAreShown) {
  const std::string source = std::getenv("QUORVEL_SOURCE_DIR") ? std::getenv("QUORVEL_SOURCE_DIR") : "";
  ASSERT_FALSE(source.empty());
  for (const std::string& path : {source + "/resources/Messages.ini", source + "/resources/lang/ru/Messages.ini"}) {
    SCOPED_TRACE(path);
    core::MessageCatalogue c;
    c.Load(path);
    auto text = [&](int id) { return c.GetText(id); };
    EXPECT_NE(text(msg::TT_EXIT), text(msg::MSG_EXIT));
    EXPECT_NE(text(msg::TT_USER_INFO), text(msg::MSG_GENERAL_OPTIONS));
    EXPECT_TRUE(text(msg::MSG_INVALID_PIN).contains(text(msg::MSG_USERNAME)));
    EXPECT_TRUE(text(msg::MSG_INVALID_PIN).contains(text(msg::MSG_PASSWORD), Qt::CaseInsensitive));
    EXPECT_TRUE(text(msg::MSG_INVALID_PIN).contains(text(msg::MSG_GENERAL_OPTIONS)));
    EXPECT_TRUE(text(msg::MSG_GKREGFAILALIAS).contains(text(msg::MSG_USERNAME)));
    EXPECT_TRUE(text(msg::MSG_GKREGFAILSECURITY).contains(text(msg::MSG_USERNAME)));
    EXPECT_TRUE(text(msg::MSG_DIAL_TIMEOUT).contains(text(msg::MSG_SECONDS)));
    // The lengths the general dialog asks for are named where it refuses shorter ones.
    EXPECT_TRUE(text(msg::MSG_TOO_SHORT_PIN).contains(u'6'));
    EXPECT_TRUE(text(msg::MSG_TOO_SHORT_PASSWORD).contains(u'4'));
    EXPECT_TRUE(text(msg::MSG_INVALID_PIN).contains(u'6') && text(msg::MSG_INVALID_PIN).contains(u'4'));
  }
}

}  // namespace
