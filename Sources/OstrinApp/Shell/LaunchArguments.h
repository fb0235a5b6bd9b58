#pragma once

#include <QString>
#include <QStringList>

// The command line of the desktop application.
namespace LaunchArguments {

// True when the only argument after the program is "--build-info": the application then prints its
// build information and ends before anything else exists. Looked at in argv itself, before the
// toolkit takes its own options.
bool isBuildInformationRequest(int argc, const char* const* argv);

// The files named on a command line whose toolkit options are already taken out (the program first):
// every argument after "--", and before it every argument that does not begin with "-". Options are
// ignored. Relative paths are made absolute against `workingFolder`; empty arguments name nothing.
QStringList files(const QStringList& arguments, const QString& workingFolder);

} // namespace LaunchArguments
