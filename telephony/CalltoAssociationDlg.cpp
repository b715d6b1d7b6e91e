#include "telephony/CalltoAssociationDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/MessageFormat.h"
#include "core/MessageIds.h"
#include "platform/Trace.h"

namespace telephony {

CCalltoAssociationDlg::CCalltoAssociationDlg(const QString& scheme, const CalltoProgram& program,
                                             const core::MessageCatalogue& catalogue,
                                             QWidget* parent)
    : QDialog(parent), scheme_(scheme), program_(program) {
  setWindowTitle(core::FormatMessage(catalogue.GetText(msg::MSG_CALLTO_ASSOCIATION), {scheme}));
  auto* layout = new QVBoxLayout(this);
  auto* question = new QLabel(
      core::FormatMessage(catalogue.GetText(msg::MSG_ASSOCIATE_THIS_PROGRAM_ETC), {scheme}), this);
  question->setObjectName(QStringLiteral("question"));
  question->setWordWrap(true);
  layout->addWidget(question);
  checkAtStart_ = new QCheckBox(catalogue.GetText(msg::MSG_PERFORM_THIS_CHECK_ETC), this);
  checkAtStart_->setObjectName(QStringLiteral("checkAtStart"));
  checkAtStart_->setChecked(true);
  layout->addWidget(checkAtStart_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
  buttons->button(QDialogButtonBox::Cancel)->setText(catalogue.GetText(msg::MSG_CANCEL));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

bool CCalltoAssociationDlg::CheckAtStart() const { return checkAtStart_->isChecked(); }

void CCalltoAssociationDlg::accept() {
  registered_ = RegisterCalltoAssociation(scheme_, program_);
  QTRACE(3, "CALLTO", "association with " << scheme_.toStdString()
                                          << (registered_ ? " registered" : " could not be registered"));
  QDialog::accept();
}

}  // namespace telephony
