#include "ui/CStatusComboBox.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QStylePainter>

#include "core/MessageIds.h"
#include "ui/Resources.h"
#include "ui/Texts.h"
#include "ui/WindowHost.h"

namespace ui {
namespace {

void DrawItem(QPainter* p, const QRect& r, int index, const QString& text, const QFont& font, bool focus) {
  p->save();
  p->setFont(font);
  p->fillRect(r, Qt::white);
  StatusIcon(index).paint(p, QRect(r.x(), r.y() + (r.height() - 16) / 2, 16, 16));
  p->setPen(CStatusComboBox::StatusColour(index));
  p->drawText(r.adjusted(16 + 2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
  if (focus) {
    QPen pen(Qt::black, 1, Qt::DotLine);
    p->setPen(pen);
    p->drawRect(r.adjusted(0, 0, -1, -1));
  }
  p->restore();
}

class StatusDelegate : public QStyledItemDelegate {
 public:
  explicit StatusDelegate(QFont font, QObject* parent) : QStyledItemDelegate(parent), font_(std::move(font)) {}
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    DrawItem(p, option.rect, index.row(), index.data().toString(), font_,
             option.state & (QStyle::State_HasFocus | QStyle::State_Selected));
  }
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return QSize(80, 18); }

 private:
  QFont font_;
};

}  // namespace

CStatusComboBox::CStatusComboBox(const QString& face, WindowHost* host, QWidget* focusTarget, QWidget* parent)
    : QComboBox(parent), host_(host), focusTarget_(focusTarget) {
  QFont f(face);
  f.setPixelSize(13);
  f.setWeight(QFont::Bold);
  f.setStyleHint(QFont::SansSerif);
  setFont(f);
  setItemDelegate(new StatusDelegate(f, this));
  setIconSize(QSize(16, 16));
  setMaxVisibleItems(5);
  const int texts[3] = {msg::MSG_OFFLINE, msg::MSG_ONLINE, msg::MSG_DND};
  for (int i = 0; i < 3; ++i) addItem(StatusIcon(i), Text(texts[i]));
  setCurrentIndex(0);
  connect(this, qOverload<int>(&QComboBox::activated), this, [this](int index) {
    if (index >= 0 && host_) host_->StatusChosen(index);
  });
  // The closed box shows the current item in its colour.
  QPalette pal = palette();
  pal.setColor(QPalette::ButtonText, StatusColour(0));
  pal.setColor(QPalette::Text, StatusColour(0));
  setPalette(pal);
  connect(this, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
    QPalette p = palette();
    p.setColor(QPalette::ButtonText, StatusColour(index));
    p.setColor(QPalette::Text, StatusColour(index));
    setPalette(p);
  });
}

void CStatusComboBox::SelectStatus(int index) {
  if (index < 0 || index > 2) return;
  setCurrentIndex(index);
}

QColor CStatusComboBox::StatusColour(int index) {
  switch (index) {
    case 0: return QColor(255, 0, 0);
    case 1: return QColor(0, 128, 0);
    default: return QColor(128, 128, 128);
  }
}

void CStatusComboBox::hidePopup() {
  QComboBox::hidePopup();
  if (focusTarget_) focusTarget_->setFocus(Qt::OtherFocusReason);
}

}  // namespace ui
