// CallFormat: the texts the call list and the call information dialog show for a call record:
// its time, its duration, its party, its status and its end reason.
#pragma once

#include <QString>

#include <ctime>

#include "store/CallRecord.h"

namespace contacts {

class ContactDirectory;

/// The time text of a call list row: "hh:mm:ss" for a call of today (local time, NOW's day),
/// otherwise "dd-mm-yy".
QString FormatCallTime(const store::CallRecord& record, std::time_t now = std::time(nullptr));
/// The call's time in local time as "mm-dd-YYYY HH:MM:SS".
QString FormatCallDateTime(const store::CallRecord& record);
/// A duration in seconds as "h:mm:ss" from one hour on, else "m:ss".
QString FormatDuration(int seconds);

/// The number part of a remoteParty text: the text between the first "(" and the next ")",
/// otherwise the text up to its first blank.
QString PartyNumber(const QString& remoteParty);
/// True for a dotted IPv4 address: at most 15 characters, digits and exactly three dots,
/// four numbers each below 256.
bool IsDottedIPv4(const QString& text);
/// The party text of a call as shown: the party number, the "from phone" text for an IPv4
/// address, and with an address book the number as the book presents it (with the phone's
/// note when WITH_NOTE).
QString FormatPartyText(const QString& remoteParty, bool withNote,
                        const ContactDirectory* addressBook);
/// Steps one and two of FormatPartyText: the party number, or the "from phone" text.
QString PartyNumberOrFromPhone(const QString& remoteParty);

/// The catalogue index of the text of a call end reason code.
int EndReasonTextId(int endReason);
/// "incoming, failed" and the like for the record's flags.
QString FormatCallStatus(const store::CallRecord& record);

/// The path of a caller's message file inside the recordings directory; empty when FILE is
/// empty or is not a plain file name (a separator, "." or "..").
QString MessageFilePath(const QString& recordingsDirectory, const QString& file);

}  // namespace contacts
