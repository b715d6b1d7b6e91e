// CCalltoAssociationDlg: asks whether the program should open the scheme's links, with a check
// box for asking again at the next start. OK registers the association.
#pragma once

#include <QDialog>

#include "core/MessageCatalogue.h"
#include "telephony/CalltoAssociation.h"

class QCheckBox;

namespace telephony {

class CCalltoAssociationDlg : public QDialog {
  Q_OBJECT

 public:
  /// The dialog for SCHEME and PROGRAM with the texts of CATALOGUE.
  CCalltoAssociationDlg(const QString& scheme, const CalltoProgram& program,
                        const core::MessageCatalogue& catalogue, QWidget* parent = nullptr);

  /// The state of the check box "perform this check at start" (initially on).
  bool CheckAtStart() const;
  /// True when OK registered the association successfully.
  bool Registered() const { return registered_; }

  /// Registers the association, then closes the dialog.
  void accept() override;

 private:
  QString scheme_;
  CalltoProgram program_;
  QCheckBox* checkAtStart_ = nullptr;
  bool registered_ = false;
};

}  // namespace telephony
