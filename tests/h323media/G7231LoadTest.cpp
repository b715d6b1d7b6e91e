// G.723.1 loads libavcodec only when a codec is made: an endpoint that never uses the codec
// does not map the library. (This program links no libavcodec of its own.)

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "h323/codecs/CapabilityTable.h"
#include "h323/codecs/g7231/G7231Codec.h"

using namespace h323;

namespace {

bool MapsLibavcodec() {
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str().find("libavcodec.so") != std::string::npos;
}

}  // namespace

// In a child process, which has not used the codec whatever other tests of this program did.
TEST(G7231Codec, LibavcodecIsMappedOnlyOnceACodecIsMade) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (MapsLibavcodec()) _exit(10);  // another test made a codec before the fork: cannot tell
    CapabilityTable table;
    table.AddAllCapabilities(0, 0, "G.723.1*{sw}");
    if (table.GetSize() != 1 || table[0].GetFormatName() != "G.723.1{sw}") _exit(2);
    if (static_cast<const AudioCapability&>(table[0]).GetPayloadType() != 4 || MapsLibavcodec())
      _exit(3);  // a capability alone maps nothing
    G7231Codec codec(Codec::Direction::Decoder);
    if (!codec.IsWorking()) _exit(4);
    _exit(MapsLibavcodec() ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 10) GTEST_SKIP() << "the codec was used before";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no capability, 3: mapped by the capability, 4: codec not working, "
                                       "5: not mapped by the codec";
}
