// InstallLayout: where an installation keeps its data and where the program writes.
//
// The program finds its read-only data beside the executable (a portable installation such as
// build/bin) or, when there is none there, in the installed prefix (<prefix>/share/quorvel,
// found relative to the executable, so an installation can be moved). It writes beside the
// executable only in a portable installation whose directory it may write (a directory without
// any write permission bits counts as read-only, also for root); otherwise (an
// installed program, a read-only portable copy) its files live per user in
// $XDG_DATA_HOME/<baseName>/, which is created when missing.
#pragma once

#include <string>

#include "core/ProgramPaths.h"

namespace core {

/// What the layout search may look at.
struct LayoutOptions {
  /// The data directory relative to the executable's directory in an installed layout.
  std::string dataFromProgram = "../share/quorvel/";
  /// The user's data home ($XDG_DATA_HOME, else ~/.local/share); empty for the system's.
  std::string dataHome;
};

/// The outcome of the search, for the trace.
struct LayoutReport {
  std::string choice;   ///< "portable" or "per-user files" with the reason
  std::string missing;  ///< what could not be found or created; empty when nothing
  /// The program works in a directory of its own (userDirectory); false when, for lack of a
  /// home, its files stay in the directory it was started in, which it must leave as it is.
  bool ownsDirectory = true;
};

/// Fills PATHS' dataDirectory, userDirectory and portable from its programDirectory and
/// baseName; creates the per-user directory when it is needed and missing.
void LocateInstallation(ProgramPaths& paths, const LayoutOptions& options, LayoutReport& report);

/// The data directory of this build's installed layout relative to the executable.
std::string InstalledDataFromProgram();

}  // namespace core
