#include "platform/Trace.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (std::filesystem::temp_directory_path() / ("trace-" + std::to_string(::getpid()) + ".log")).string();
  }
  void TearDown() override {
    qtrace::Close();
    qtrace::SetLevel(0);
    std::filesystem::remove(path_);
  }
  std::string path_;
};

TEST_F(TraceTest, LineCarriesStampLevelThreadModuleAndMessage) {
  ASSERT_TRUE(qtrace::Open(path_, false));
  qtrace::SetLevel(4);
  qtrace::SetThreadName("tester");
  QTRACE(3, "GK", "registered with " << "127.0.0.1" << ':' << 1719);
  QTRACE(5, "GK", "too detailed");
  qtrace::Close();
  auto lines = ReadLines(path_);
  ASSERT_EQ(lines.size(), 1u);
  // "YYYY/MM/DD HH:MM:SS.mmm" then the fields, tab-separated.
  const std::string& l = lines[0];
  ASSERT_GT(l.size(), 24u) << l;
  const std::string shape = "dddd/dd/dd dd:dd:dd.ddd";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == 'd') EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(l[i]))) << l;
    else EXPECT_EQ(l[i], shape[i]) << l;
  }
  EXPECT_EQ(l.substr(shape.size()), "\t3\ttester\tGK\tregistered with 127.0.0.1:1719");
}

TEST_F(TraceTest, OpenTruncatesOrAppends) {
  qtrace::SetLevel(6);
  ASSERT_TRUE(qtrace::Open(path_, false));
  qtrace::Write(1, "A", "first");
  ASSERT_TRUE(qtrace::Open(path_, true));
  qtrace::Write(1, "A", "second");
  qtrace::Close();
  EXPECT_EQ(ReadLines(path_).size(), 2u);
  ASSERT_TRUE(qtrace::Open(path_, false));
  qtrace::Write(1, "A", "third");
  qtrace::Close();
  auto lines = ReadLines(path_);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("third"), std::string::npos);
}

TEST_F(TraceTest, UnwritablePathFailsAndNothingIsWritten) {
  qtrace::SetLevel(6);
  EXPECT_FALSE(qtrace::Open("/nonexistent-dir/x/trace.log", false));
  EXPECT_FALSE(qtrace::IsOpen());
  EXPECT_FALSE(qtrace::Enabled(1));
}

TEST_F(TraceTest, LinesFromManyThreadsStayWhole) {
  ASSERT_TRUE(qtrace::Open(path_, false));
  qtrace::SetLevel(6);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) QTRACE(4, "RTP", "thread " << t << " line " << i);
    });
  for (auto& th : threads) th.join();
  qtrace::Close();
  auto lines = ReadLines(path_);
  ASSERT_EQ(lines.size(), 800u);
  for (const auto& l : lines) EXPECT_NE(l.find("\tRTP\tthread "), std::string::npos) << l;
}

}  // namespace
