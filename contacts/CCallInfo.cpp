#include "contacts/CCallInfo.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "contacts/CallFormat.h"
#include "contacts/Texts.h"

namespace contacts {

CCallInfo::CCallInfo(const store::CallRecord& record, const ContactDirectory* addressBook,
                     QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("CCallInfo"));
  time_ = FormatCallDateTime(record);
  duration_ = FormatDuration(record.Duration());
  party_ = FormatPartyText(QString::fromUtf8(record.RemoteParty()), true, addressBook);
  status_ = FormatCallStatus(record);
  cause_ = Text(EndReasonTextId(record.EndReason()));

  setWindowTitle(Text(msg::MSG_CALL_PROPERTIES));
  auto* layout = new QVBoxLayout(this);
  auto* frame = new QGroupBox(this);
  auto* grid = new QGridLayout(frame);
  const struct {
    int label;
    const QString* value;
    const char* name;
    int lines;
  } rows[] = {
      {msg::MSG_CALL_TIME, &time_, "callTime", 1},
      {msg::MSG_CALL_DURATION, &duration_, "duration", 1},
      {msg::MSG_REMOTE_PARTY, &party_, "remoteParty", 2},
      {msg::MSG_STATUS, &status_, "status", 1},
      {msg::MSG_DISCONNECT_CAUSE, &cause_, "cause", 3},
  };
  int row = 0;
  for (const auto& r : rows) {
    auto* label = new QLabel(Label(r.label), frame);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    auto* value = new QLabel(*r.value, frame);
    value->setObjectName(QLatin1String(r.name));
    value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (r.lines > 1) {
      value->setWordWrap(true);
      value->setMinimumHeight(value->fontMetrics().lineSpacing() * r.lines);
    }
    grid->addWidget(label, row, 0);
    grid->addWidget(value, row, 1);
    ++row;
  }
  grid->setColumnStretch(1, 1);
  layout->addWidget(frame);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("ok"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(ok);
}

}  // namespace contacts
