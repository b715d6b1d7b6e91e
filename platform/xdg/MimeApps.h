// MimeApps: the default applications of the user's mimeapps.list, edited line by line so that
// every other entry, comment and group stays exactly as it was.
#pragma once

#include <string>
#include <string_view>

namespace xdg {

/// The first desktop id that CONTENT (a mimeapps.list) names as default for MIME_TYPE in
/// [Default Applications]; empty when none.
std::string DefaultApplication(std::string_view content, std::string_view mimeType);
/// CONTENT with DESKTOP_ID as the default for MIME_TYPE in [Default Applications] and first
/// in its [Added Associations] list; every other line kept.
std::string WithDefaultApplication(std::string_view content, std::string_view mimeType,
                                   std::string_view desktopId);

}  // namespace xdg
