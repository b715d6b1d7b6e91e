// HyperLink: a text link that opens its target in the desktop's default program. Blue,
// purple once visited, red and underlined while the pointer is over it; the tooltip says
// where it leads. A target that cannot be opened gives a warning with the reason.
#pragma once

#include <QColor>
#include <QLabel>
#include <QTimer>

#include <functional>

namespace ui {

class HyperLink : public QLabel {
  Q_OBJECT
 public:
  /// Opens a target and returns the result in the Windows sense: above 32 is success, 0..32
  /// the reasons of FailureText.
  using Opener = std::function<int(const QString& target)>;

  explicit HyperLink(const QString& text = {}, QWidget* parent = nullptr);
  /// Takes the text as the target when none is set ("www." texts get "http://" in front),
  /// shows the target as the text when there is none, and builds the tooltip. The
  /// constructor runs it; run it again after changing the text of a link without a target.
  void Prepare();
  /// Sets the target and rebuilds the tooltip.
  void SetTarget(const QString& target);
  /// The target (after preparation).
  QString Target() const { return target_; }
  /// The tooltip text of TARGET: "http://" targets give the go-to text and the rest,
  /// "mailto:" ones "E-mail " and the rest, others the target itself.
  static QString TooltipFor(const QString& target);
  /// The warning text for an opening result (the table of reasons, or "Unknown Error (%d)").
  static QString FailureText(int result);
  /// Whether a failure shows the warning box (on by default; the text is also signalled).
  void SetShowWarningBox(bool show) { showBox_ = show; }
  /// Replaces the opener (tests; platforms without xdg-open).
  void SetOpener(Opener opener) { opener_ = std::move(opener); }
  /// Opens the target as a click does; true on success.
  bool Open();
  bool Visited() const { return visited_; }
  bool Hovered() const { return hover_; }
  /// The colour the text is drawn in now.
  QColor CurrentColour() const;

  static constexpr QColor kLinkColour{0, 0, 238};
  static constexpr QColor kVisitedColour{85, 26, 139};
  static constexpr QColor kHoverColour{255, 0, 0};

  /// The default opener: runs xdg-open on the target and maps its outcome.
  static int OpenWithDesktop(const QString& target);

 signals:
  /// Emitted when opening failed, with the full warning text (after the box was shown).
  void OpenFailed(const QString& text);

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void HoverTick();

  QString target_;
  Opener opener_;
  bool visited_ = false;
  bool hover_ = false;
  bool prepared_ = false;
  bool showBox_ = true;
  QTimer hoverTimer_;
};

}  // namespace ui
