// Commands: the numbered events 1024 + n that skin controls, handsets, menus and the
// program's own threads post to MainFrame, and the one control table that the skin, the
// handset files and the tool tips share.
#pragma once

#include <QEvent>

#include "core/MessageIds.h"

namespace cmd {

/// The first event number; event n travels as QEvent::Type(kFirst + n).
inline constexpr int kFirst = 1024;

enum Command : int {
  Button0 = 1024, Button1, Button2, Button3, Button4, Button5, Button6, Button7, Button8, Button9,
  Asterix = 1034,
  Pound = 1035,
  Dial = 1036,
  ESC = 1037,
  Menu = 1038,
  Exit = 1039,
  Minimize = 1040,
  Recent = 1041,
  OffHook = 1042,
  OnHook = 1043,
  HomePage = 1045,
  AddressBook = 1046,
  DialPad = 1047,
  NewContact = 1048,
  UserInfo = 1049,
  DeleteAddress = 1050,
  Calls = 1051,
  FilterAll = 1052,
  FilterIncoming = 1053,
  FilterOutgoing = 1054,
  FilterFailed = 1055,
  Record = 1056,
  Plus = 1057,
  Minus = 1058,
  ForwardCall = 1059,     // internal: forward the ringing call
  ButtonPlus = 1060,
  ServerCheckDone = 1122, // internal: the service-server check-in finished
  TrayNotify = 1123,      // internal: notification-area icon event
};

/// One row of the control table: name as spelled in skins and handset files, command, tooltip.
struct Control {
  const char* name;
  int command;
  int tooltip;  // catalogue index, or -1 for none
};

/// The control table in its fixed search order (35 rows).
inline constexpr Control kControls[] = {
  {"Button0", Button0, -1}, {"Button1", Button1, -1}, {"Button2", Button2, -1},
  {"Button3", Button3, -1}, {"Button4", Button4, -1}, {"Button5", Button5, -1},
  {"Button6", Button6, -1}, {"Button7", Button7, -1}, {"Button8", Button8, -1},
  {"Button9", Button9, -1},
  {"Asterix", Asterix, -1},
  {"Pound", Pound, -1},
  {"Dial", Dial, msg::TT_DIAL},
  {"OffHook", OffHook, -1},
  {"ESC", ESC, msg::TT_CANCEL},
  {"OnHook", OnHook, -1},
  {"Menu", Menu, msg::TT_MENU},
  {"Record", Record, msg::TT_RECORD},
  {"Exit", Exit, msg::TT_EXIT},
  {"Minimize", Minimize, msg::TT_MINIMIZE},
  {"Recent", Recent, msg::TT_RECENT},
  {"HomePage", HomePage, msg::TT_HOMEPAGE},
  {"AddressBook", AddressBook, msg::TT_ADDRESS_BOOK},
  {"DialPad", DialPad, msg::TT_DIALPAD},
  {"NewContact", NewContact, msg::TT_NEW_CONTACT},
  {"UserInfo", UserInfo, msg::TT_USER_INFO},
  {"DeleteAddress", DeleteAddress, msg::TT_DELETE_ADDRESS},
  {"Calls", Calls, msg::TT_CALLS},
  {"FilterAll", FilterAll, msg::TT_ALL_CALLS},
  {"FilterIncoming", FilterIncoming, msg::TT_INCOMING_CALLS},
  {"FilterOutgoing", FilterOutgoing, msg::TT_OUTGOING_CALLS},
  {"FilterFailed", FilterFailed, msg::TT_FAILED_CALLS},
  {"Plus", Plus, -1},
  {"Minus", Minus, -1},
  {"ButtonPlus", ButtonPlus, -1},
};
inline constexpr int kControlCount = sizeof(kControls) / sizeof(kControls[0]);
static_assert(kControlCount == 35);

/// A numbered command posted to MainFrame, with the two parameters of the original message:
/// for a skin control the press point in window coordinates, otherwise 0 and 0.
class CommandEvent : public QEvent {
 public:
  CommandEvent(int number, long wParam = 0, long lParam = 0)
      : QEvent(static_cast<QEvent::Type>(number)), wParam_(wParam), lParam_(lParam) {}
  /// The command number (1024 + n).
  int number() const { return static_cast<int>(type()); }
  long wParam() const { return wParam_; }
  long lParam() const { return lParam_; }

 private:
  long wParam_;
  long lParam_;
};

/// Menu commands (entries of the main, tray, status, recent-number and contact-number menus)
/// travel to MainFrame as this one event type carrying the entry's command identifier
/// (for example 130 general settings, 136..165 recent numbers, 223..225 status).
inline constexpr int kMenuCommandEvent = 2000;

class MenuCommandEvent : public QEvent {
 public:
  explicit MenuCommandEvent(int id) : QEvent(static_cast<QEvent::Type>(kMenuCommandEvent)), id_(id) {}
  /// The menu entry's command identifier.
  int id() const { return id_; }

 private:
  int id_;
};

/// True for event types in the command range 1024 .. 1024 + 199.
inline bool IsCommand(QEvent::Type type) { return type >= kFirst && type < kFirst + 200; }

}  // namespace cmd
