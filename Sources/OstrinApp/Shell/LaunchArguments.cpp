/*
 * Reads the two things a command line can ask of the application: the build-information request
 * and the files to open.
 */
#include "Shell/LaunchArguments.h"

#include <QDir>
#include <cstring>

namespace LaunchArguments {

// Exactly one argument; "--build-info" followed by anything else is not a request.
bool isBuildInformationRequest(int argc, const char* const* argv) {
    return argc == 2 && argv[1] != nullptr && std::strcmp(argv[1], "--build-info") == 0;
}

QStringList files(const QStringList& arguments, const QString& workingFolder) {
    QStringList files;
    bool optionsEnded = false;
    const QDir folder(workingFolder);
    // Starts at 1 to skip the program; only the first "--" ends options, and a later "--" is taken
    // as a file.
    for (qsizetype index = 1; index < arguments.size(); ++index) {
        const QString& argument = arguments[index];
        if (!optionsEnded && argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (argument.isEmpty() || (!optionsEnded && argument.startsWith(QLatin1Char('-')))) {
            continue;
        }
        // cleanPath removes "." and ".." names as text, so "../a" given in /tmp/x becomes /tmp/a.
        files.append(QDir::cleanPath(folder.absoluteFilePath(argument)));
    }
    return files;
}

} // namespace LaunchArguments
