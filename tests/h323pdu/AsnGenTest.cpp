// The committed h323/asn/ is exactly what tools/asn1gen makes of the ASN.1 modules.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(Asn1Gen, CommittedOutputMatchesTheGenerator) {
  const char* src = std::getenv("QUORVEL_SOURCE_DIR");
  const char* shared = std::getenv("QUORVEL_SHARED_DIR");
  ASSERT_NE(src, nullptr);
  fs::path modules = fs::path(shared ? shared : "") / "asn1";
  if (!shared || !fs::exists(modules / "h225.asn")) GTEST_SKIP() << "ASN.1 modules not available";
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not installed";
  fs::path out = fs::temp_directory_path() / ("asn1gen-test-" + std::to_string(::getpid()));
  fs::remove_all(out);
  std::string cmd = "python3 '" + (fs::path(src) / "tools/asn1gen/asn1gen.py").string() + "' '" + out.string() + "'";
  for (const auto& e : fs::directory_iterator(modules))
    if (e.path().extension() == ".asn") cmd += " '" + e.path().string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  fs::path committed = fs::path(src) / "h323/asn";
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(out)) {
    ++files;
    EXPECT_EQ(slurp(e.path()), slurp(committed / e.path().filename())) << e.path().filename() << " differs: run make asn";
  }
  size_t committedFiles = 0;
  for (const auto& e : fs::directory_iterator(committed)) committedFiles += e.path().extension() != ".md";
  EXPECT_EQ(files, committedFiles);
  EXPECT_GT(files, 10u);
  fs::remove_all(out);
}
