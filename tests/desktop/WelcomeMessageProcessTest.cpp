// The welcome message as a user records it: the incoming-call dialog of the running program,
// its Record, Stop and OK pressed through the accessibility bus on a real (virtual) X display.
// The very next caller hears the new message; the program is not restarted.
#include <gtest/gtest.h>

#include <QFile>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "AtspiProbe.h"
#include "DesktopProgram.h"
#include "TestTone.h"
#include "tests/phone/PhoneProgram.h"

namespace {

using testing_h323::Process;
using testing_support::DesktopProgram;
using testing_support::DesktopSession;

class WelcomeMessageProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desktop_.StartX()) << desktop_.Error().toStdString();
    ASSERT_TRUE(desktop_.StartBus()) << desktop_.Error().toStdString();
  }
  void TearDown() override {
    program_.Stop(HasFailure());
    desktop_.Stop();
  }

  DesktopSession desktop_;
  DesktopProgram program_;
};

TEST_F(WelcomeMessageProcessTest, NewWelcomeMessageAnswersTheNextCallerWithoutRestart) {
  // The microphone plays the test tone: that is what the user records.
  const QString mic = program_.Fixture().WorkDir() + "/mic.raw";
  testing_support::WriteRawTone(mic.toStdString(), 30);
  ASSERT_FALSE(QFile::exists(program_.Fixture().OwnDir() + "/WelcomeMessage.wav")) << "no welcome message yet";
  QProcessEnvironment env;
  env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
  env.insert("QUORVEL_ALSA_IN", mic);
  // Do not disturb (the answering machine answers at once), then the incoming-call settings.
  env.insert("QUORVEL_TEST_COMMANDS_REGISTERED", "225,169");
  // The dialog finds its devices by their names (not by ALSA's PCM names).
  ASSERT_TRUE(program_.Start(desktop_, env, [](store::Store& s) {
    s.PutText("PlayDevice", "Quorvel Test File Device");
    s.PutText("RecordDevice", "Quorvel Test File Device");
  }));
  ASSERT_TRUE(program_.Fixture().WaitForTrace("menu command 169", 15000));

  const auto pressed = testing_support::RunAtspiProbe(
      desktop_, {"press", "quorvel", "Incoming calls>Record@1500", "Incoming calls>Stop@300", "Incoming calls>OK"});
  ASSERT_EQ(pressed.exitCode, 0) << pressed.err.toStdString() << "\n" << pressed.out.toStdString();
  ASSERT_TRUE(program_.Fixture().WaitForTrace("MAIN\twelcome message: ", 15000));
  EXPECT_FALSE(program_.Fixture().Trace().contains("MAIN\twelcome message: 0 samples"));

  // The next caller hears the tone at once.
  const std::string heard = (program_.Fixture().WorkDir() + "/heard.wav").toStdString();
  Process caller;
  ASSERT_TRUE(program_.StartEp(caller, "777100002", {"--call", "777100001", "--record", heard, "--duration", "4"}));
  ASSERT_TRUE(program_.Fixture().WaitForTrace("STATUS\tAnswering machine", 15000));
  caller.Finish(10000);
  const std::vector<int16_t> samples = localservice_test::ReadWaveSamples(heard);
  ASSERT_GE(samples.size(), 8000u * 2) << "the caller recorded too little";
  const std::vector<int16_t> first(samples.begin(), samples.begin() + 8000 * 2);
  EXPECT_GT(localservice_test::MeanPower(first), 1000.0 * 1000.0) << "the caller heard no welcome message";
}

}  // namespace
