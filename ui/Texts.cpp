#include "ui/Texts.h"

#include "core/MessageCatalogue.h"

namespace ui {

QString Text(int index) { return core::Catalogue().GetText(index); }

QString TooltipText(int index) { return Text(index).left(79); }

}  // namespace ui
