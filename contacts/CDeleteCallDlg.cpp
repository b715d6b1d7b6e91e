#include "contacts/CDeleteCallDlg.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "contacts/Texts.h"

namespace contacts {

CDeleteCallDlg::CDeleteCallDlg(int mode, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("CDeleteCallDlg"));
  setWindowTitle(Text(msg::MSG_WARNING));
  auto* layout = new QVBoxLayout(this);
  auto* frame = new QGroupBox(this);
  auto* frameLayout = new QVBoxLayout(frame);
  auto* question = new QLabel(Text((mode & kMany) ? msg::MSG_ARE_YOU_SURE_TO_DELETE_MANY
                                                  : msg::MSG_ARE_YOU_SURE_TO_DELETE_ONE),
                              frame);
  question->setObjectName(QStringLiteral("question"));
  question->setWordWrap(true);
  alsoDelete_ = new QCheckBox(Text(msg::MSG_ALSO_DELETE_MESSAGES), frame);
  alsoDelete_->setObjectName(QStringLiteral("alsoDeleteMessages"));
  alsoDelete_->setEnabled((mode & kHasMessage) != 0);
  frameLayout->addWidget(question);
  frameLayout->addWidget(alsoDelete_);
  layout->addWidget(frame);

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("ok"));
  ok->setDefault(true);
  auto* cancel = new QPushButton(Text(msg::MSG_CANCEL), this);
  cancel->setObjectName(QStringLiteral("cancel"));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
}

bool CDeleteCallDlg::AlsoDeleteMessages() const { return alsoDelete_->isChecked(); }

void CDeleteCallDlg::SetAlsoDeleteMessages(bool value) { alsoDelete_->setChecked(value); }

}  // namespace contacts
