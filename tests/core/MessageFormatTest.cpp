#include <gtest/gtest.h>

#include "core/MessageFormat.h"

namespace {

TEST(MessageFormat, FillsPlaceholdersInOrderWithoutPrintf) {
  struct Case {
    QString templ;
    QStringList args;
    QString expected;
  };
  const Case cases[] = {
      {"Registration failed (reason %d).", {"7"}, "Registration failed (reason 7)."},
      {"%s: links", {"callto"}, "callto: links"},
      {"A new version of %s (%s).", {"quorvel", "2026-12-15"}, "A new version of quorvel (2026-12-15)."},
      {"100%% sure %ls", {"x"}, "100% sure x"},
      {"%5d|%-3s|%.2s", {"1", "2", "3"}, "1|2|3"},
      {"%s %s %n %p %x", {"only"}, "only  %n %p %x"},  // missing argument: empty; others kept
      {"trailing %", {}, "trailing %"},
  };
  for (const Case& c : cases) EXPECT_EQ(core::FormatMessage(c.templ, c.args), c.expected) << c.templ.toStdString();
}

}  // namespace
