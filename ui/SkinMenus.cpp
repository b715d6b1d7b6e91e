#include "ui/SkinMenus.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

#include "core/Commands.h"
#include "core/MessageIds.h"
#include "ui/Resources.h"
#include "ui/Texts.h"

namespace ui {
namespace {

QAction* AddCommand(QMenu& menu, const QString& text, int id, QObject* target) {
  QAction* a = menu.addAction(text);
  a->setData(id);
  QObject::connect(a, &QAction::triggered, &menu, [target, id] {
    if (target) QCoreApplication::postEvent(target, new cmd::MenuCommandEvent(id));
  });
  return a;
}

QString Dots(int index) { return Text(index) + QStringLiteral("..."); }

// Draws the number-choice entries itself: 18 pixels high, three quarters of the text width
// plus 18 wide, highlight colours when selected, the icon one pixel below the top at the left
// edge and the text 18 pixels in.
class NumberChoiceStyle : public QProxyStyle {
 public:
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override {
    if (type == CT_MenuItem) {
      if (const auto* mi = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
        const QFontMetrics fm(mi->font);
        return QSize(fm.horizontalAdvance(mi->text) * 3 / 4 + 18, 18);
      }
    }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
  }
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* p,
                   const QWidget* widget) const override {
    if (element == CE_MenuItem) {
      if (const auto* mi = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
        const bool selected = mi->state & State_Selected;
        const QPalette& pal = mi->palette;
        p->fillRect(mi->rect, selected ? pal.highlight() : pal.window());
        if (!mi->icon.isNull()) mi->icon.paint(p, QRect(mi->rect.x(), mi->rect.y() + 1, 16, 16));
        p->setPen(selected ? pal.highlightedText().color() : pal.windowText().color());
        p->drawText(QRect(mi->rect.x() + 18, mi->rect.y() + 1, mi->rect.width() - 18, mi->rect.height() - 1),
                    Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, mi->text);
        return;
      }
    }
    QProxyStyle::drawControl(element, option, p, widget);
  }
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    if (metric == PM_MenuHMargin || metric == PM_MenuVMargin || metric == PM_MenuPanelWidth) return 1;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
};

}  // namespace

void BuildSkinMenu(QMenu& menu, const std::string& list, int status, QObject* target) {
  menu.clear();
  bool statusAdded = false;
  std::size_t pos = 0;
  while (pos <= list.size()) {
    std::size_t comma = list.find(',', pos);
    if (comma == std::string::npos) comma = list.size();
    const std::string name = list.substr(pos, comma - pos);
    pos = comma + 1;
    if (name.empty()) continue;
    if (name == "Separator") {
      menu.addSeparator();
    } else if (name == "General") {
      AddCommand(menu, Dots(msg::MSG_GENERAL_OPTIONS), kMenuGeneral, target);
    } else if (name == "Dialing") {
      AddCommand(menu, Dots(msg::MSG_DIALING_SETTINGS), kMenuDialing, target);
    } else if (name == "Advanced") {
      AddCommand(menu, Dots(msg::MSG_ADVANCED_OPTIONS), kMenuAdvanced, target);
    } else if (name == "Incoming") {
      AddCommand(menu, Dots(msg::MSG_INCOMING_SETTINGS), kMenuIncoming, target);
    } else if (name == "AddMoney") {
      AddCommand(menu, Dots(msg::MSG_ADD_MONEY), kMenuAddMoney, target);
    } else if (name == "HomePage") {
      AddCommand(menu, Dots(msg::MSG_HOMEPAGE), kMenuHomePage, target);
    } else if (name == "About") {
      AddCommand(menu, Dots(msg::MSG_ABOUT_QUORVEL), kMenuAbout, target);
    } else if (name == "Restore") {
      menu.setDefaultAction(AddCommand(menu, Text(msg::MSG_RESTORE), kMenuRestore, target));
    } else if (name == "Status") {
      if (statusAdded) continue;
      statusAdded = true;
      QMenu* sub = menu.addMenu(Text(msg::MSG_STATUS));
      const int texts[3] = {msg::MSG_OFFLINE, msg::MSG_ONLINE, msg::MSG_DND};
      for (int i = 0; i < 3; ++i) {
        QAction* a = AddCommand(*sub, Text(texts[i]), kMenuOffline + i, target);
        a->setIcon(StatusIcon(i));
        if (i == status) sub->setDefaultAction(a);
      }
    } else if (name == "Exit") {
      AddCommand(menu, Text(msg::MSG_EXIT), kMenuExit, target);
    }
  }
}

void BuildRecentMenu(QMenu& menu, const QStringList& entries, QObject* target) {
  menu.clear();
  for (int i = 0; i < entries.size() && i < 30; ++i)
    if (!entries[i].isEmpty()) AddCommand(menu, entries[i], kMenuRecentFirst + i, target);
}

std::vector<NumberChoice> NumberChoices(const std::array<QString, 6>& values,
                                        const std::array<QString, 6>& labels) {
  static const int icons[6] = {kIconComputer, kIconHouse, kIconOffice, kIconMobile, 0, 0};
  std::vector<NumberChoice> out;
  for (int i = 0; i < 6; ++i) {
    if (values[static_cast<std::size_t>(i)].isEmpty()) continue;
    QString text = values[static_cast<std::size_t>(i)];
    if (i > 0) text += QLatin1Char(' ') + labels[static_cast<std::size_t>(i)];
    out.push_back({kMenuChoiceH323Id + i, text, icons[i]});
  }
  return out;
}

void BuildNumberChoiceMenu(QMenu& menu, const std::vector<NumberChoice>& choices, QObject* target) {
  menu.clear();
  auto* style = new NumberChoiceStyle;
  style->setParent(&menu);
  menu.setStyle(style);
  for (const auto& c : choices) {
    QAction* a = AddCommand(menu, c.text, c.command, target);
    if (c.icon) a->setIcon(ResourceIcon(c.icon));
  }
}

}  // namespace ui
