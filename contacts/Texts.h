// Texts: the catalogue texts of the address book, the call list and their dialogs.
#pragma once

#include <QString>

#include "core/MessageCatalogue.h"
#include "core/MessageIds.h"

namespace contacts {

/// The catalogue text of ID.
inline QString Text(int id) { return core::Catalogue().GetText(id); }
/// A dialog label: the catalogue text of ID followed by ":".
inline QString Label(int id) { return Text(id) + QLatin1Char(':'); }

}  // namespace contacts
