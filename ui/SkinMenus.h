// SkinMenus: the popup menus composed from the skin's MainMenu and TrayMenu lists, the
// recent-number menu and the contact-number choice. Chosen entries post
// cmd::MenuCommandEvent(id) to the command target.
#pragma once

#include <QIcon>
#include <QMenu>
#include <QString>
#include <QStringList>

#include <array>
#include <string>
#include <vector>

namespace ui {

/// Menu command identifiers.
enum MenuId : int {
  kMenuGeneral = 130,
  kMenuRecentFirst = 136,  ///< 136 + i: recent number i (0..29)
  kMenuIncoming = 169,
  kMenuRestore = 168,
  kMenuDialing = 180,
  kMenuChoiceH323Id = 188,  ///< 188 h323Id, 189..193 phone 1..5
  kMenuAddMoney = 212,
  kMenuAbout = 213,
  kMenuAdvanced = 215,
  kMenuHomePage = 216,
  kMenuOffline = 223,  ///< 223..225: SetStatus 0, 1, 2
  kMenuOnline = 224,
  kMenuDoNotDisturb = 225,
  kMenuExit = 57665,
  kAccelPasteShiftInsert = 32772,
  kAccelPasteCtrlV = 32774,
  kAccelSendLog = 32776,
  kAccelUpdate = 32778,
  kAccelGainUp = 32780,
  kAccelGainDown = 32781,
};

/// Fills MENU from the comma-separated entry names of LIST (names compared exactly; empty
/// and unknown names skipped); STATUS is the status submenu's default entry (0..2).
/// Each action's data() is its command; triggering it posts the command to TARGET.
void BuildSkinMenu(QMenu& menu, const std::string& list, int status, QObject* target);

/// Fills MENU with one entry per non-empty text of ENTRIES (slot i -> command 136 + i).
void BuildRecentMenu(QMenu& menu, const QStringList& entries, QObject* target);

/// One entry of the contact-number choice.
struct NumberChoice {
  int command;  ///< 188 .. 193
  QString text;
  int icon;  ///< resource number, or 0 for none
};
/// The non-empty ones of VALUES (h323Id, phone 1..5) with their entry texts: a phone's text is
/// the number, a blank and its label; the h323Id entry shows the address alone.
std::vector<NumberChoice> NumberChoices(const std::array<QString, 6>& values,
                                        const std::array<QString, 6>& labels);
/// Fills MENU with owner-drawn entries for CHOICES (18 pixels high, icon at the left, text 18
/// pixels in); triggering posts the command to TARGET.
void BuildNumberChoiceMenu(QMenu& menu, const std::vector<NumberChoice>& choices, QObject* target);

}  // namespace ui
