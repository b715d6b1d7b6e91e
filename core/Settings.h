// Settings: every configuration value of the program, kept in the encrypted store under fixed
// keys (ints as 4 little-endian bytes, texts as UTF-8 of at most 511 bytes). Read once at
// start by LoadSettings; each value is written back the moment the dialog that edits it is
// confirmed, through the writers below.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <string_view>

#include "core/MessageCatalogue.h"
#include "store/Store.h"
#include "store/StoreTexts.h"

namespace core {

/// What the defaults and the checks of the settings depend on.
struct SettingsContext {
  int screenWidth = 0;
  int screenHeight = 0;
  int skinWidth = 0;
  int skinHeight = 0;
  QString baseName;         // the default trace file is baseName + ".log"
  QStringList gatekeepers;  // the built-in gatekeeper list
};

struct Settings {
  // In-memory capacities in UTF-16 units, terminator included; longer texts are cut.
  static constexpr int kUsernameCapacity = 256;
  static constexpr int kPasswordCapacity = 256;
  static constexpr int kPlayDeviceCapacity = 256;
  static constexpr int kRecordDeviceCapacity = 512;
  static constexpr int kDialCodeCapacity = 32;  // InterAccess, AreaAccess, CountryCode, TownCode
  static constexpr int kTraceFileNameCapacity = 512;
  static constexpr int kTransferNumberCapacity = 168;

  int windowPosX = 0;  // centred for the skin by default
  int windowPosY = 0;
  QStringList gatekeepers;  // the gatekeeper list; "Gatekeeper" selects an entry
  int gatekeeperIndex = 0;  // the entry in use
  QString username;
  QString password;
  QString playDevice;
  QString recordDevice;
  bool autoselectAudio = true;
  int soundBuffers = 4;
  int dialTimeout = 5;  // seconds; 0 = never dial automatically
  bool translateNumber = false;
  QString interAccess = QStringLiteral("810");
  QString areaAccess = QStringLiteral("8");
  QString countryCode = QStringLiteral("7");
  QString townCode = QStringLiteral("495");
  bool alwaysOnTop = true;
  bool needCheckCallTo = true;
  bool checkForUpdates = true;
  QString traceFileName;  // baseName + ".log" by default; empty = no tracing
  int traceLevel = 6;
  int callsMaxCalls = 0;  // 0 = no limit
  int callsMaxDays = 0;   // 0 = no limit
  bool deleteMessage = true;
  int callSignalPort = 1945;
  int tcpPortBase = 0;
  int tcpPortMax = 0;
  int udpPortBase = 0;
  int udpPortMax = 0;
  int rtpPortBase = 5000;
  int rtpPortMax = 5999;
  QString transferNumber;
  int incomingMode = 0;  // 0 keep ringing, 1 answering machine, 2 forward to transferNumber
  int incomingRings = 0;
  int autoAnswerMaxDuration = 5;  // minutes; 0 = no limit
  bool autoAnswerMicOn = false;
  int recordVolume = 6;  // microphone gain step 0..12, 6 = unchanged
  bool echoCancellation = true;  // calls: the loudspeaker's echo taken out of the microphone
  bool noiseSuppression = true;  // calls: the microphone's noise suppressed, its level evened
  bool wideband = false;  // calls: G.722 at 16 kHz offered first, before the narrowband codecs

  /// The gatekeeper in use (empty when the list is empty).
  QString Gatekeeper() const;
  /// True when user name and password are long enough to register (more than 5 and 3).
  bool CredentialsUsable() const { return username.size() > 5 && password.size() > 3; }
};

/// Sets every field to its default; the window is centred for the skin on the screen.
void ResetSettings(Settings& settings, const SettingsContext& context);

/// The catalogue texts the store's upgrade and default groups write (UTF-8).
store::StoreTexts StoreTextsFrom(const MessageCatalogue& catalogue);

/// Resets SETTINGS, then reads every key from STORE in one session, upgrading a store older
/// than version 98 first; then makes sure the default groups exist. False when the store
/// cannot be opened or created (the settings then hold their defaults).
bool LoadSettings(store::Store& store, Settings& settings, const SettingsContext& context,
                  const MessageCatalogue& catalogue = Catalogue());

/// Stores one int setting; 0 on success, non-zero when the store cannot be written.
int WriteIntSetting(store::Store& store, std::string_view key, int value);
/// Stores one text setting in UTF-8 (cut to 511 bytes at a character boundary); 0 on success.
int WriteTextSetting(store::Store& store, std::string_view key, const QString& value);

/// The general dialog was confirmed: Username, Password.
void WriteGeneralSettings(store::Store& store, const Settings& settings);
/// The dialling settings dialog was confirmed: TranslateNumber, InterAccess, AreaAccess,
/// CountryCode, TownCode.
void WriteDialingSettings(store::Store& store, const Settings& settings);
/// The incoming-calls dialog was confirmed: IncomingRings, IncomingMode, TransferNumber,
/// AutoAnswerMaxDuration, AutoAnswerMicOn, CallsMaxCalls, CallsMaxDays.
void WriteIncomingSettings(store::Store& store, const Settings& settings);
/// The advanced dialog was confirmed: AlwaysOnTop, NeedCheckCallTo, CheckForUpdates,
/// TraceFileName, TraceLevel, AutoselectAudio, then PlayDevice and RecordDevice (only when
/// autoselectAudio is off); then AFTER_AUDIO runs (the handsets are reopened there, outside
/// the store's lock); then SoundBuffers, DialTimeout, CallSignalPort, the six port bounds,
/// EchoCancellation, NoiseSuppression and Wideband.
void WriteAdvancedSettings(store::Store& store, const Settings& settings,
                           const std::function<void()>& afterAudio = {});
/// The main window is being destroyed on screen: WindowPosX, WindowPosY.
void WriteWindowPosition(store::Store& store, int x, int y);

/// TEXT cut to CAPACITY - 1 UTF-16 units without splitting a surrogate pair.
QString CutToCapacity(const QString& text, int capacity);

}  // namespace core
