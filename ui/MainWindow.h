// MainWindow: the skinned main window. It shows the skin image with the current page, cut
// to the skin's outline; its push controls react to the pointer (hover and pressed looks,
// hit tests by shape) and post their command (cmd::CommandEvent with the press point) to the
// command target on release; it draws the status text, the number, the level indicators and
// the balance; it places the status selector, the sliders, the address book and the call
// list in the skin's rectangles; it hides to the notification area and opens the menus.
//
// Threads: everything runs on the user-interface thread except AddLevel, which the audio
// threads may call; drawing into the back buffer is serialised by one lock.
#pragma once

#include <QImage>
#include <QMenu>
#include <QMutex>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/Balance.h"
#include "ui/LevelIndicator.h"
#include "ui/SkinMenus.h"
#include "ui/SkinParts.h"

namespace ui {

class Skin;
class WindowHost;
class CStatusComboBox;
class CMySliderCtrl;

class MainWindow : public QWidget {
  Q_OBJECT
 public:
  /// The window for the loaded SKIN (which must outlive it), titled BASENAME. Controls,
  /// accelerators and menu entries post their events to COMMANDTARGET; keys, paste, the status
  /// selector and the sliders call HOST. Both may be null (nothing is sent then).
  MainWindow(Skin& skin, const QString& baseName, QObject* commandTarget, WindowHost* host,
             QWidget* parent = nullptr);
  ~MainWindow() override;

  // --- Pages and child controls -------------------------------------------------------
  /// Draws the current page image into the skin surface and the back buffer.
  void ShowPage();
  /// Makes PAGE current (0 address book with the tree, 1 dial pad, 2 calls with the call
  /// list) and draws it; the hover is forgotten. A page the skin lacks draws nothing.
  void SelectPage(int page);
  /// The current page index.
  int CurrentPage() const;
  /// Places the address book tree in the AddressList rectangle (hidden unless on page 0).
  void SetAddressList(QWidget* tree);
  /// Places the call list in the CallList rectangle (hidden unless on page 2).
  void SetCallList(QWidget* list);
  CStatusComboBox* StatusComboBox() const { return statusCombo_; }
  CMySliderCtrl* PlayLevelSlider() const { return playSlider_; }
  CMySliderCtrl* RecordLevelSlider() const { return recordSlider_; }

  /// Handles the commands that are user-interface matters: Menu (1038, at P), Exit (1039,
  /// hide to tray), Minimize (1040), HomePage (1045), AddressBook (1046), DialPad (1047),
  /// Calls (1051). Returns false for every other number.
  bool HandleUiCommand(int number, QPoint p);

  // --- Texts ---------------------------------------------------------------------------
  /// Replaces the status text (at most 513 characters) and redraws it.
  void SetStatusText(const QString& text);
  /// Uses catalogue text INDEX as a format whose %s and %d take ARGS in order; a negative
  /// index empties the status.
  void SetStatusFromCatalogue(int index, const QStringList& args = {});
  /// Appends to the status text and redraws it.
  void AppendStatusText(const QString& text);
  QString StatusText() const { return statusText_; }
  /// The quality of the call that is up: the status text's tooltip and accessible description
  /// (empty: none).
  void SetCallQuality(const QString& text);
  QString CallQuality() const { return callQuality_; }
  /// Draws TEXT (the number being entered) as one line in NumberDisplay.
  void ShowNumber(const QString& text);
  /// Draws the balance and the remaining-time texts (empty texts leave the areas blank).
  void DrawBalance(const QString& balance, const QString& time);
  /// Redraws both from STATE: the suffix is looked up in CURRENCYPATH (Currency.ini) at every
  /// call; the time counts down from the call's start while TALKING. NOW: seconds since 1970.
  void RedrawBalance(const BalanceState& state, bool talking, std::int64_t now, const std::string& currencyPath);

  // --- Level indicators (any thread) --------------------------------------------------
  enum Indicator { kIn = 0, kOut = 1 };
  /// Adds BYTES bytes of 16-bit SAMPLES to indicator WHICH and redraws it.
  void AddLevel(int which, const std::int16_t* samples, int bytes);
  /// Empties indicator WHICH and restores its area.
  void ClearIndicator(int which);
  /// Replaces the standard deviation used by the indicators (by default audio::StdDev).
  void SetDeviationFunction(DeviationFunction f);
  /// A copy of indicator WHICH (test aid).
  LevelIndicator Indicator(int which) const;

  // --- Record latch --------------------------------------------------------------------
  /// The recording flag the Record control's look follows; switching it off redraws the
  /// latched control normal.
  void SetRecording(bool recording);
  bool Recording() const { return recording_; }

  // --- Status, tray and menus ----------------------------------------------------------
  /// Shows status INDEX's icon as the window icon and the notification-area icon.
  void SetStatusIcon(int index);
  /// Selects status INDEX in the status selector (no choice is reported).
  void SelectStatus(int index);
  /// A second line under the base name in the notification-area icon's tooltip (empty: none).
  void SetTrayNote(const QString& note);
  /// The notification-area icon's tooltip.
  QString TrayToolTip() const;
  /// Hides the window and shows the notification-area icon. Without a notification area
  /// (some desktops have none) the window is minimised instead, so it can always come back.
  void HideToTray();
  /// Treats the notification area as present whatever the platform reports (for platforms
  /// whose report is wrong, and for tests).
  void AssumeTrayAvailable(bool assume) { assumeTray_ = assume; }
  /// Removes the notification-area icon and brings the window back to the front.
  void RestoreFromTray();
  bool IsInTray() const { return inTray_; }
  /// What a notification-area click does: left restores, right opens the tray menu.
  void TrayActivated(QSystemTrayIcon::ActivationReason reason);
  /// Opens the main menu at window point P (left edge there); nothing when MainMenu is empty.
  void OpenMainMenu(QPoint p);
  /// Opens the tray menu at the pointer (right edge there); nothing when TrayMenu is empty.
  void OpenTrayMenu();
  /// Opens the recent-number menu at window point P (right edge there); ENTRIES holds the
  /// presented numbers of slots 0..29, empty for empty slots.
  void ShowRecentMenu(QPoint p, const QStringList& entries);
  /// A contact's numbers (h323Id, phone 1..5) and labels: none does nothing, one posts its
  /// menu command at once (188..193), several open the choice popup at the pointer.
  void ChooseContactNumber(const std::array<QString, 6>& values, const std::array<QString, 6>& labels);
  /// The menu shown last (test aid; null when none).
  QMenu* LastMenu() const { return lastMenu_; }
  /// Opens a web address with the desktop's default program; failures are not reported.
  static void OpenWebAddress(const std::string& address);
  /// Shows the About box modally.
  void ShowAbout();

  /// The back buffer (what the window shows).
  const QImage& BackBuffer() const;
  /// The index within the current page of the pressed and the hovered control (-1: none).
  int PressedIndex() const { return pressed_; }
  int HoveredIndex() const { return hovered_; }
  /// True while the window follows the pointer (a move began and its button is still held).
  bool Moving() const { return dragging_; }
  /// True between a press on the background and the pointer leaving the drag distance.
  bool MovePending() const { return movePending_; }

  // --- Keyboard and accessibility ------------------------------------------------------
  /// The stand-ins of the current page's controls, in control-table order.
  std::vector<SkinPart*> ControlParts() const;
  /// The stand-ins of the number, balance, time and status displays.
  SkinPart* NumberPart() const { return numberPart_; }
  SkinPart* BalancePart() const { return balancePart_; }
  SkinPart* TimePart() const { return timePart_; }
  SkinPart* StatusPart() const { return statusPart_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int ControlAt(QPoint p) const;
  void Press(QPoint p, QPoint global);
  void Move(QPoint p, bool buttonHeld);
  void Release();
  void BeginMove(QPoint global);
  void RestoreRect(const QRect& r);
  void DrawLook(int index, const QImage& look);
  bool IsLatchedRecord(int index) const;
  void RedrawStatus();
  void UpdateChildVisibility();
  bool HandleAccelerator(QKeyEvent* event);
  void Paste();
  QMenu* NewMenu();
  void Post(QEvent* event);
  void BuildControlParts();
  void UpdatePartStates();
  void UpdateTabOrder();
  void KeyPress(SkinPart* part);
  void KeyRelease(SkinPart* part);
  void KeyCancel(SkinPart* part);
  int PartIndex(const SkinPart* part) const;

  Skin& skin_;
  QString baseName_;
  QPointer<QObject> target_;
  WindowHost* host_;
  mutable QMutex drawLock_;

  int pressed_ = -1;
  QPoint pressPoint_;
  int hovered_ = -1;
  bool hoverDrawn_ = false;
  QImage hoverSave_;
  bool recording_ = false;
  bool painted_ = false;

  bool movePending_ = false;  // pressed on the background; no move yet
  bool dragging_ = false;     // the window follows the pointer itself
  QPoint dragStart_;
  QPoint dragOffset_;

  QString statusText_;
  QString callQuality_;  // the status display's tooltip while a call is up
  std::unique_ptr<LevelIndicator> indicators_[2];
  DeviationFunction deviation_;

  CStatusComboBox* statusCombo_ = nullptr;
  CMySliderCtrl* playSlider_ = nullptr;
  CMySliderCtrl* recordSlider_ = nullptr;
  QPointer<QWidget> addressList_;
  QPointer<QWidget> callList_;

  QSystemTrayIcon* tray_ = nullptr;
  bool inTray_ = false;
  bool assumeTray_ = false;
  int statusIndex_ = 0;
  QPointer<QMenu> lastMenu_;

  std::vector<QPointer<SkinPart>> controlParts_;  // the current page's controls, table order
  SkinPart* numberPart_ = nullptr;
  SkinPart* balancePart_ = nullptr;
  SkinPart* timePart_ = nullptr;
  SkinPart* statusPart_ = nullptr;
};

}  // namespace ui
