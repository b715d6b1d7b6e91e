#include "ui/MainWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QUrl>
#include <QWindow>

#include "audio/Samples.h"
#include "core/Commands.h"
#include "core/MessageFormat.h"
#include "core/MessageIds.h"
#include "platform/Trace.h"
#include "ui/CMySliderCtrl.h"
#include "ui/CStatusComboBox.h"
#include "ui/Resources.h"
#include "ui/Skin.h"
#include "ui/SkinScale.h"
#include "ui/SplashDlg.h"
#include "ui/TextDrawing.h"
#include "ui/Texts.h"
#include "ui/WindowHost.h"

namespace ui {
namespace {
constexpr int kStatusChars = 513;
constexpr int kRecordRow = 17;  // Record's row in the control table
static_assert(cmd::kControls[kRecordRow].command == cmd::Record);
}  // namespace

MainWindow::MainWindow(Skin& skin, const QString& baseName, QObject* commandTarget, WindowHost* host,
                       QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint),
      skin_(skin),
      baseName_(baseName),
      target_(commandTarget),
      host_(host),
      deviation_([](const std::int16_t* v, int n, std::int32_t& result) { return audio::StdDev(v, n, result, 0); }) {
  setWindowTitle(baseName);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setFixedSize(skin_.width, skin_.height);
  // The mask stays in skin pixels (Qt scales it with the window); the images and surfaces
  // take the screen's density, so text and looks are drawn at full resolution.
  if (!skin_.windowShape.isEmpty()) setMask(skin_.windowShape);
  skin_.SetScale(devicePixelRatioF());

  indicators_[kIn] = std::make_unique<LevelIndicator>(LevelIndicator::InRect(skin_.numberDisplay), skin_.inIndicatorColor);
  indicators_[kOut] = std::make_unique<LevelIndicator>(LevelIndicator::OutRect(skin_.numberDisplay), skin_.outIndicatorColor);

  statusCombo_ = new CStatusComboBox(skin_.fontFace, host_, this, this);
  statusCombo_->setGeometry(skin_.statusComboBox);
  statusCombo_->installEventFilter(this);
  statusCombo_->show();

  playSlider_ = new CMySliderCtrl(skin_.sliderColor, 100, skin_.playLevel.width() < skin_.playLevel.height(), this);
  playSlider_->setGeometry(skin_.playLevel);
  playSlider_->installEventFilter(this);
  connect(playSlider_, &QSlider::valueChanged, this, [this](int v) {
    if (host_) host_->PlayLevelMoved(v);
  });
  recordSlider_ = new CMySliderCtrl(skin_.sliderColor, 12, skin_.recordLevel.width() < skin_.recordLevel.height(), this);
  recordSlider_->setGeometry(skin_.recordLevel);
  recordSlider_->installEventFilter(this);
  connect(recordSlider_, &QSlider::valueChanged, this, [this](int v) {
    if (host_) host_->RecordLevelMoved(v);
  });

  // Stand-ins for assistive technology and the keyboard: the text displays now, the push
  // controls with every page.
  InstallSkinPartAccessibility();
  setAccessibleName(baseName);
  statusCombo_->setAccessibleName(Text(msg::MSG_STATUS));
  playSlider_->setAccessibleName(Text(msg::MSG_PLAY_DEVICE));
  recordSlider_->setAccessibleName(Text(msg::MSG_RECORD_DEVICE));
  statusPart_ = new SkinPart(QAccessible::StatusBar, skin_.statusDisplay, false, this);
  numberPart_ = new SkinPart(QAccessible::StaticText, skin_.numberDisplay, false, this);
  numberPart_->SetName(Text(msg::MSG_H323ID));
  balancePart_ = new SkinPart(QAccessible::StaticText, skin_.balanceDisplay, false, this);
  timePart_ = new SkinPart(QAccessible::StaticText, skin_.timeDisplay, false, this);

  tray_ = new QSystemTrayIcon(this);
  tray_->setToolTip(baseName.left(127));
  connect(tray_, &QSystemTrayIcon::activated, this, &MainWindow::TrayActivated);
  SetStatusIcon(0);
  ShowPage();
  BuildControlParts();
}

MainWindow::~MainWindow() {
  if (tray_) tray_->hide();
}

const QImage& MainWindow::BackBuffer() const { return skin_.backBuffer; }

void MainWindow::Post(QEvent* event) {
  if (target_) QCoreApplication::postEvent(target_, event);
  else delete event;
}

// --- Pages ---------------------------------------------------------------------------

int MainWindow::CurrentPage() const { return skin_.currentTab; }

void MainWindow::ShowPage() {
  const SkinTab* tab = skin_.CurrentTab();
  if (!tab) return;
  {
    QMutexLocker lock(&drawLock_);
    const QRect r = tab->Rect();
    QPainter(&skin_.skinSurface).drawImage(r.topLeft(), tab->image);
    QPainter(&skin_.backBuffer).drawImage(r.topLeft(), tab->image);
  }
  update(tab->Rect());
  // A running recording keeps the Record control latched on every page.
  if (recording_) {
    for (int i = 0; i < static_cast<int>(tab->controls.size()); ++i)
      if (tab->controls[static_cast<std::size_t>(i)].tableIndex == kRecordRow) DrawLook(i, skin_.pressedImage);
  }
}

void MainWindow::SelectPage(int page) {
  if (page == 2 && host_) host_->CallListShown();
  hovered_ = -1;
  hoverDrawn_ = false;
  // A control held down while the page changes (a handset switched it) belongs to the old
  // page: its release must not fire a control of the new one.
  pressed_ = -1;
  skin_.currentTab = page;
  UpdateChildVisibility();
  ShowPage();
  BuildControlParts();
}

void MainWindow::UpdateChildVisibility() {
  if (addressList_) addressList_->setVisible(skin_.currentTab == 0 && skin_.CurrentTab());
  if (callList_) callList_->setVisible(skin_.currentTab == 2 && skin_.CurrentTab());
  UpdateTabOrder();
}

// --- Keyboard and accessibility ------------------------------------------------------

void MainWindow::BuildControlParts() {
  // The focus stays on the same control when the new page has it too.
  int focusedRow = -1;
  for (const auto& part : controlParts_)
    if (part && part->hasFocus()) focusedRow = part->TableIndex();
  std::vector<QPointer<SkinPart>> old = std::move(controlParts_);
  controlParts_.clear();
  if (const SkinTab* tab = skin_.CurrentTab()) {
    for (const SkinControl& c : tab->controls) {
      auto* part = new SkinPart(ControlAccessibleRole(c.tableIndex), c.Rect(), true, this);
      part->SetTableIndex(c.tableIndex);
      part->SetName(ControlAccessibleName(c.tableIndex));
      part->SetCheckable(c.tableIndex == kRecordRow || part->Role() == QAccessible::PageTab);
      connect(part, &SkinPart::Pressed, this, [this, part] { KeyPress(part); });
      connect(part, &SkinPart::Released, this, [this, part] { KeyRelease(part); });
      connect(part, &SkinPart::Cancelled, this, [this, part] { KeyCancel(part); });
      part->show();
      controlParts_.emplace_back(part);
    }
  }
  UpdatePartStates();
  UpdateTabOrder();
  SkinPart* refocus = nullptr;
  for (const auto& part : controlParts_)
    if (part->TableIndex() == focusedRow) refocus = part;
  if (focusedRow >= 0) {
    if (refocus) refocus->setFocus(Qt::TabFocusReason);
    else setFocus(Qt::OtherFocusReason);
  }
  for (const auto& part : old) {
    if (!part) continue;
    part->hide();
    part->deleteLater();  // it may be the sender of the signal that switched the page
  }
  QTRACE(5, "UI", "page " << skin_.currentTab << ": " << controlParts_.size() << " controls in the focus chain");
}

std::vector<SkinPart*> MainWindow::ControlParts() const {
  std::vector<SkinPart*> parts;
  for (const auto& part : controlParts_)
    if (part) parts.push_back(part);
  return parts;
}

void MainWindow::UpdatePartStates() {
  for (const auto& part : controlParts_) {
    if (!part) continue;
    switch (cmd::kControls[part->TableIndex()].command) {
      case cmd::Record: part->SetChecked(recording_); break;
      case cmd::AddressBook: part->SetChecked(skin_.currentTab == 0); break;
      case cmd::DialPad: part->SetChecked(skin_.currentTab == 1); break;
      case cmd::Calls: part->SetChecked(skin_.currentTab == 2); break;
      default: break;
    }
  }
}

void MainWindow::UpdateTabOrder() {
  std::vector<QWidget*> chain;
  for (const auto& part : controlParts_)
    if (part) chain.push_back(part);
  for (QWidget* w : {static_cast<QWidget*>(statusCombo_), static_cast<QWidget*>(playSlider_),
                     static_cast<QWidget*>(recordSlider_), addressList_.data(), callList_.data()})
    if (w && !w->isHidden() && w->focusPolicy() != Qt::NoFocus) chain.push_back(w);
  SortInReadingOrder(chain);
  QWidget* previous = this;
  for (QWidget* w : chain) {
    setTabOrder(previous, w);
    previous = w;
  }
}

int MainWindow::PartIndex(const SkinPart* part) const {
  for (std::size_t i = 0; i < controlParts_.size(); ++i)
    if (controlParts_[i] == part) return static_cast<int>(i);
  return -1;
}

void MainWindow::KeyPress(SkinPart* part) {
  const int index = PartIndex(part);
  if (index < 0 || pressed_ >= 0) return;
  const SkinControl& c = skin_.CurrentTab()->controls[static_cast<std::size_t>(index)];
  DrawLook(index, skin_.pressedImage);
  pressed_ = index;
  pressPoint_ = c.Rect().center();
  QTRACE(5, "UI", "control " << cmd::kControls[c.tableIndex].name << " pressed from the keyboard");
}

void MainWindow::KeyRelease(SkinPart* part) {
  const int index = PartIndex(part);
  if (index >= 0 && index == pressed_) Release();
}

void MainWindow::KeyCancel(SkinPart* part) {
  const int index = PartIndex(part);
  if (index < 0 || index != pressed_) return;
  if (!IsLatchedRecord(index)) RestoreRect(skin_.CurrentTab()->controls[static_cast<std::size_t>(index)].Rect());
  pressed_ = -1;
}

void MainWindow::SetAddressList(QWidget* tree) {
  addressList_ = tree;
  if (!tree) return;
  tree->setParent(this);
  tree->setGeometry(skin_.addressList);
  tree->installEventFilter(this);
  tree->setVisible(false);
  if (tree->accessibleName().isEmpty()) tree->setAccessibleName(Text(msg::TT_ADDRESS_BOOK));
  UpdateTabOrder();
}

void MainWindow::SetCallList(QWidget* list) {
  callList_ = list;
  if (!list) return;
  list->setParent(this);
  list->setGeometry(skin_.callList);
  list->installEventFilter(this);
  list->setVisible(false);
  if (list->accessibleName().isEmpty()) list->setAccessibleName(Text(msg::TT_CALLS));
  UpdateTabOrder();
}

bool MainWindow::HandleUiCommand(int number, QPoint p) {
  switch (number) {
    case cmd::Menu: OpenMainMenu(p); return true;
    case cmd::Exit: HideToTray(); return true;
    case cmd::Minimize: showMinimized(); return true;
    case cmd::HomePage: OpenWebAddress(skin_.homePage); return true;
    case cmd::AddressBook: SelectPage(0); return true;
    case cmd::DialPad: SelectPage(1); return true;
    case cmd::Calls: SelectPage(2); return true;
    default: return false;
  }
}

// --- Drawing helpers -----------------------------------------------------------------

void MainWindow::RestoreRect(const QRect& r) {
  {
    QMutexLocker lock(&drawLock_);
    QPainter p(&skin_.backBuffer);
    CopyArea(p, r.topLeft(), skin_.skinSurface, r);
  }
  update(r);
}

void MainWindow::DrawLook(int index, const QImage& look) {
  const SkinTab* tab = skin_.CurrentTab();
  if (!tab || index < 0 || index >= static_cast<int>(tab->controls.size())) return;
  const SkinControl& c = tab->controls[static_cast<std::size_t>(index)];
  {
    QMutexLocker lock(&drawLock_);
    QPainter p(&skin_.backBuffer);
    p.setClipRegion(c.shape);
    CopyArea(p, QPoint(c.x, c.y), look, QRect(c.sx, c.sy, c.w, c.h));
  }
  update(c.Rect());
}

bool MainWindow::IsLatchedRecord(int index) const {
  const SkinTab* tab = skin_.CurrentTab();
  if (!tab || index < 0 || index >= static_cast<int>(tab->controls.size())) return false;
  return recording_ && tab->controls[static_cast<std::size_t>(index)].tableIndex == kRecordRow;
}

void MainWindow::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  QMutexLocker lock(&drawLock_);
  const QRect r = event->rect();
  CopyArea(p, r.topLeft(), skin_.backBuffer, r);
  if (!painted_) {
    painted_ = true;
    QTRACE(3, "UI", "first paint of the main window");
  }
}

// --- Pointer -------------------------------------------------------------------------

int MainWindow::ControlAt(QPoint p) const {
  const SkinTab* tab = skin_.CurrentTab();
  if (!tab) return -1;
  for (std::size_t i = 0; i < tab->controls.size(); ++i)
    if (tab->controls[i].Rect().contains(p)) return static_cast<int>(i);
  return -1;
}

void MainWindow::Press(QPoint p, QPoint global) {
  setFocus(Qt::MouseFocusReason);
  const int index = ControlAt(p);
  const SkinTab* tab = skin_.CurrentTab();
  if (index < 0 || !tab->controls[static_cast<std::size_t>(index)].shape.contains(p)) {
    // Outside every control's shape the window is moved as if by its caption, but only once
    // the pointer travels with the button held: a click or a tap moves nothing.
    movePending_ = true;
    dragging_ = false;
    dragStart_ = global;
    dragOffset_ = global - pos();
    return;
  }
  DrawLook(index, skin_.pressedImage);
  pressed_ = index;
  pressPoint_ = p;
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  Press(event->position().toPoint(), event->globalPosition().toPoint());
}

void MainWindow::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
  Press(event->position().toPoint(), event->globalPosition().toPoint());
}

void MainWindow::Move(QPoint p, bool buttonHeld) {
  const SkinTab* tab = skin_.CurrentTab();
  const int index = ControlAt(p);
  if (index != hovered_) {
    if (!(hovered_ >= 0 && IsLatchedRecord(hovered_))) {
      if (hovered_ >= 0 && hoverDrawn_ && tab) {
        const QRect r = tab->controls[static_cast<std::size_t>(hovered_)].Rect();
        {
          QMutexLocker lock(&drawLock_);
          PutDeviceArea(skin_.backBuffer, DeviceRect(r, skin_.Scale()), hoverSave_);
        }
        update(r);
      }
      hoverDrawn_ = false;
      if (index >= 0 && !IsLatchedRecord(index) && tab->controls[static_cast<std::size_t>(index)].shape.contains(p)) {
        const QRect r = tab->controls[static_cast<std::size_t>(index)].Rect();
        {
          QMutexLocker lock(&drawLock_);
          hoverSave_ = skin_.backBuffer.copy(DeviceRect(r, skin_.Scale()));
          hoverSave_.setDevicePixelRatio(skin_.Scale());
        }
        DrawLook(index, skin_.hoverImage);
        hoverDrawn_ = true;
      }
    } else {
      hoverDrawn_ = false;
    }
    hovered_ = index;
  }
  if (buttonHeld && pressed_ >= 0 && tab &&
      !tab->controls[static_cast<std::size_t>(pressed_)].Rect().contains(p))
    Release();
}

void MainWindow::BeginMove(QPoint global) {
  movePending_ = false;
  QTRACE(5, "UI", "window move started");
  if (windowHandle() && windowHandle()->startSystemMove()) return;
  // Without the window manager's move the window follows the pointer itself.
  dragging_ = true;
  move(global - dragOffset_);
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
  if (movePending_) {
    const QPoint global = event->globalPosition().toPoint();
    if (!(event->buttons() & Qt::LeftButton)) movePending_ = false;
    else if ((global - dragStart_).manhattanLength() >= QApplication::startDragDistance()) BeginMove(global);
    return;
  }
  if (dragging_) {
    if (event->buttons() & Qt::LeftButton) move(event->globalPosition().toPoint() - dragOffset_);
    else dragging_ = false;
    return;
  }
  Move(event->position().toPoint(), event->buttons() & Qt::LeftButton);
}

void MainWindow::Release() {
  if (pressed_ < 0) return;
  const SkinTab* tab = skin_.CurrentTab();
  if (!tab || pressed_ >= static_cast<int>(tab->controls.size())) {
    pressed_ = -1;
    return;
  }
  const SkinControl& c = tab->controls[static_cast<std::size_t>(pressed_)];
  const bool latch = c.tableIndex == kRecordRow && !recording_;
  if (!latch) {
    RestoreRect(c.Rect());
    hovered_ = -1;
    hoverDrawn_ = false;
  }
  update(c.Rect());
  QTRACE(5, "UI", "control " << cmd::kControls[c.tableIndex].name << " released");
  Post(new cmd::CommandEvent(c.command, pressPoint_.x(), pressPoint_.y()));
  pressed_ = -1;
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  movePending_ = false;
  if (dragging_) {
    dragging_ = false;
    return;
  }
  Release();
}

void MainWindow::leaveEvent(QEvent* event) {
  // The pointer left the window: no control stays hovered.
  if (pressed_ < 0 && !dragging_ && !movePending_) Move(QPoint(-1, -1), false);
  QWidget::leaveEvent(event);
}

bool MainWindow::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const int index = ControlAt(help->pos());
    const SkinTab* tab = skin_.CurrentTab();
    if (index >= 0) {
      const SkinControl& c = tab->controls[static_cast<std::size_t>(index)];
      const int tip = cmd::kControls[c.tableIndex].tooltip;
      if (tip >= 0) {
        QToolTip::showText(help->globalPos(), TooltipText(tip), this, c.Rect());
        return true;
      }
    }
    if (!callQuality_.isEmpty() && skin_.statusDisplay.contains(help->pos())) {
      QToolTip::showText(help->globalPos(), callQuality_, this, skin_.statusDisplay);
      return true;
    }
    QToolTip::hideText();
    event->ignore();
    return true;
  }
  return QWidget::event(event);
}

// --- Keyboard ------------------------------------------------------------------------

void MainWindow::Paste() {
  const QString text = QGuiApplication::clipboard()->text();
  if (host_) host_->PasteText(text.toStdString());
}

bool MainWindow::HandleAccelerator(QKeyEvent* e) {
  const auto mods = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  const int key = e->key();
  if ((key == Qt::Key_Insert && mods == Qt::ShiftModifier) || (key == Qt::Key_V && mods == Qt::ControlModifier)) {
    Paste();
    return true;
  }
  if (key == Qt::Key_L && mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
    Post(new cmd::MenuCommandEvent(kAccelSendLog));
    return true;
  }
  if (key == Qt::Key_U && mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
    Post(new cmd::MenuCommandEvent(kAccelUpdate));
    return true;
  }
  if (key == Qt::Key_PageDown && mods == Qt::NoModifier) {
    Post(new cmd::MenuCommandEvent(kAccelGainUp));
    return true;
  }
  if (key == Qt::Key_PageUp && mods == Qt::NoModifier) {
    Post(new cmd::MenuCommandEvent(kAccelGainDown));
    return true;
  }
  return false;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && HandleAccelerator(static_cast<QKeyEvent*>(event))) return true;
  return QWidget::eventFilter(watched, event);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  if (HandleAccelerator(event)) return;
  switch (event->key()) {
    case Qt::Key_Backspace:
      if (host_) host_->BackspaceTyped();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (host_) host_->EnterTyped();
      return;
    case Qt::Key_Escape:
      setFocus(Qt::OtherFocusReason);
      if (host_) host_->EscapeTyped();
      return;
    default:
      break;
  }
  const QString text = event->text();
  if (text.size() == 1 && host_) {
    const QChar c = text.at(0);
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) return host_->KeyTyped(c.unicode() - '0');
    if (c == QLatin1Char('*')) return host_->KeyTyped(14);
    if (c == QLatin1Char('#')) return host_->KeyTyped(15);
    if (c == QLatin1Char('+')) return host_->PlusTyped();
  }
  QWidget::keyPressEvent(event);
}

// --- Texts ---------------------------------------------------------------------------

void MainWindow::SetStatusText(const QString& text) {
  statusText_ = text.left(kStatusChars);
  statusPart_->SetName(statusText_);
  RedrawStatus();
}

void MainWindow::SetCallQuality(const QString& text) {
  const QString old = callQuality_;
  callQuality_ = text;
  statusPart_->SetDescription(text);
  // The figure's tooltip on show follows it, and goes with the call.
  if (old.isEmpty() || !QToolTip::isVisible() || QToolTip::text() != old) return;
  if (text.isEmpty())
    QToolTip::hideText();
  else
    QToolTip::showText(QCursor::pos(), text, this, skin_.statusDisplay);
}

void MainWindow::SetStatusFromCatalogue(int index, const QStringList& args) {
  SetStatusText(index < 0 ? QString() : core::FormatMessage(Text(index), args));
}

void MainWindow::AppendStatusText(const QString& text) { SetStatusText(statusText_ + text); }

void MainWindow::RedrawStatus() {
  const QRect r = skin_.statusDisplay;
  {
    QMutexLocker lock(&drawLock_);
    QPainter p(&skin_.backBuffer);
    CopyArea(p, r.topLeft(), skin_.skinSurface, r);
    p.setFont(skin_.font);
    p.setPen(skin_.fontColor);
    DrawWrappedText(p, r, statusText_);
  }
  update(r);
}

void MainWindow::ShowNumber(const QString& text) {
  numberPart_->SetDescription(text);
  const QRect r = skin_.numberDisplay;
  {
    QMutexLocker lock(&drawLock_);
    QPainter p(&skin_.backBuffer);
    CopyArea(p, r.topLeft(), skin_.skinSurface, r);
    p.setFont(skin_.font);
    p.setPen(skin_.fontColor);
    p.setClipRect(r);
    p.drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
  }
  update(r);
}

void MainWindow::DrawBalance(const QString& balance, const QString& time) {
  balancePart_->SetName(balance);
  timePart_->SetName(time);
  {
    QMutexLocker lock(&drawLock_);
    QPainter p(&skin_.backBuffer);
    CopyArea(p, skin_.balanceDisplay.topLeft(), skin_.skinSurface, skin_.balanceDisplay);
    CopyArea(p, skin_.timeDisplay.topLeft(), skin_.skinSurface, skin_.timeDisplay);
    p.setFont(skin_.font);
    p.setPen(skin_.fontColor);
    DrawElidedLine(p, skin_.balanceDisplay, balance);
    DrawElidedLine(p, skin_.timeDisplay, time);
  }
  update(skin_.balanceDisplay);
  update(skin_.timeDisplay);
}

void MainWindow::RedrawBalance(const BalanceState& state, bool talking, std::int64_t now,
                               const std::string& currencyPath) {
  const QString suffix = state.balanceKnown ? CurrencySuffix(currencyPath, state.currencyCode) : QString();
  DrawBalance(state.BalanceText(suffix), state.TimeText(talking, now));
}

// --- Level indicators ----------------------------------------------------------------

void MainWindow::SetDeviationFunction(DeviationFunction f) {
  QMutexLocker lock(&drawLock_);
  deviation_ = std::move(f);
}

void MainWindow::AddLevel(int which, const std::int16_t* samples, int bytes) {
  if (which != kIn && which != kOut) return;
  QRect r;
  {
    QMutexLocker lock(&drawLock_);
    indicators_[which]->AddSamples(samples, bytes, deviation_);
    indicators_[which]->Draw(skin_.backBuffer, skin_.skinSurface);
    r = indicators_[which]->Rect();
  }
  QMetaObject::invokeMethod(this, [this, r] { update(r); }, Qt::QueuedConnection);
}

void MainWindow::ClearIndicator(int which) {
  if (which != kIn && which != kOut) return;
  QRect r;
  {
    QMutexLocker lock(&drawLock_);
    indicators_[which]->Clear();
    r = indicators_[which]->Rect();
    QPainter p(&skin_.backBuffer);
    CopyArea(p, r.topLeft(), skin_.skinSurface, r);
  }
  QMetaObject::invokeMethod(this, [this, r] { update(r); }, Qt::QueuedConnection);
}

LevelIndicator MainWindow::Indicator(int which) const {
  QMutexLocker lock(&drawLock_);
  return *indicators_[which == kOut ? kOut : kIn];
}

// --- Record latch --------------------------------------------------------------------

void MainWindow::SetRecording(bool recording) {
  if (recording == recording_) return;
  recording_ = recording;
  UpdatePartStates();
  const SkinTab* tab = skin_.CurrentTab();
  if (!tab) return;
  for (int i = 0; i < static_cast<int>(tab->controls.size()); ++i) {
    const SkinControl& c = tab->controls[static_cast<std::size_t>(i)];
    if (c.tableIndex != kRecordRow || i == pressed_) continue;
    if (recording) {
      DrawLook(i, skin_.pressedImage);
    } else {
      RestoreRect(c.Rect());
      if (hovered_ == i) {
        hovered_ = -1;
        hoverDrawn_ = false;
      }
    }
  }
}

// --- Status, tray and menus ----------------------------------------------------------

void MainWindow::SetStatusIcon(int index) {
  if (index < 0 || index > 2) return;
  statusIndex_ = index;
  const QIcon icon = StatusIcon(index);
  setWindowIcon(icon);
  tray_->setIcon(icon);
}

void MainWindow::SelectStatus(int index) { statusCombo_->SelectStatus(index); }

void MainWindow::HideToTray() {
  if (!assumeTray_ && !QSystemTrayIcon::isSystemTrayAvailable()) {
    QTRACE(2, "UI", "no notification area: minimising instead of hiding");
    showMinimized();
    return;
  }
  hide();
  tray_->show();
  inTray_ = true;
  QTRACE(4, "UI", "hidden to the notification area");
}

void MainWindow::SetTrayNote(const QString& note) {
  tray_->setToolTip(note.isEmpty() ? baseName_.left(127) : (baseName_ + QLatin1Char('\n') + note).left(127));
}

QString MainWindow::TrayToolTip() const { return tray_->toolTip(); }

void MainWindow::RestoreFromTray() {
  inTray_ = false;
  tray_->hide();
  if (isMinimized()) showNormal();
  else show();
  raise();
  activateWindow();
}

void MainWindow::TrayActivated(QSystemTrayIcon::ActivationReason reason) {
  if (reason == QSystemTrayIcon::Trigger) RestoreFromTray();
  else if (reason == QSystemTrayIcon::Context) OpenTrayMenu();
}

QMenu* MainWindow::NewMenu() {
  if (lastMenu_) lastMenu_->deleteLater();
  lastMenu_ = new QMenu(this);
  return lastMenu_;
}

void MainWindow::OpenMainMenu(QPoint p) {
  if (skin_.mainMenu.empty()) return;
  QMenu* menu = NewMenu();
  BuildSkinMenu(*menu, skin_.mainMenu, statusCombo_->currentIndex(), target_);
  menu->popup(mapToGlobal(p));
}

void MainWindow::OpenTrayMenu() {
  if (skin_.trayMenu.empty()) return;
  QMenu* menu = NewMenu();
  BuildSkinMenu(*menu, skin_.trayMenu, statusCombo_->currentIndex(), target_);
  raise();
  activateWindow();
  const QPoint at = QCursor::pos();
  menu->popup(at - QPoint(menu->sizeHint().width(), 0));
}

void MainWindow::ShowRecentMenu(QPoint p, const QStringList& entries) {
  QMenu* menu = NewMenu();
  BuildRecentMenu(*menu, entries, target_);
  if (menu->isEmpty()) return;
  menu->popup(mapToGlobal(p) - QPoint(menu->sizeHint().width(), 0));
}

void MainWindow::ChooseContactNumber(const std::array<QString, 6>& values, const std::array<QString, 6>& labels) {
  const auto choices = NumberChoices(values, labels);
  if (choices.empty()) return;
  if (choices.size() == 1) {
    Post(new cmd::MenuCommandEvent(choices.front().command));
    return;
  }
  QMenu* menu = NewMenu();
  BuildNumberChoiceMenu(*menu, choices, target_);
  menu->popup(QCursor::pos() - QPoint(menu->sizeHint().width(), 0));
}

void MainWindow::OpenWebAddress(const std::string& address) {
  if (address.empty()) return;
  const QUrl url = QUrl::fromUserInput(QString::fromStdString(address));
  if (!url.isValid()) return;
  QDesktopServices::openUrl(url);
}

void MainWindow::ShowAbout() {
  SplashDlg about(this);
  about.ShowAbout();
}

}  // namespace ui
