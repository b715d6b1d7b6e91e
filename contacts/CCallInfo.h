// CCallInfo: shows the details of one call record: its time, duration, party, status and
// end reason. Nothing is changed.
#pragma once

#include <QDialog>
#include <QString>

#include "store/CallRecord.h"

namespace contacts {

class ContactDirectory;

class CCallInfo : public QDialog {
  Q_OBJECT
 public:
  /// The details of RECORD; ADDRESS_BOOK (may be null) names the party.
  CCallInfo(const store::CallRecord& record, const ContactDirectory* addressBook,
            QWidget* parent = nullptr);

  QString CallTime() const { return time_; }
  QString Duration() const { return duration_; }
  QString Party() const { return party_; }
  QString Status() const { return status_; }
  QString Cause() const { return cause_; }

 private:
  QString time_, duration_, party_, status_, cause_;
};

}  // namespace contacts
