#pragma once

#include "Documents/OstrelFileKind.h"

#include <QString>

// The content type of a document kind as the desktop knows it: its MIME type, the file name extension
// and a label for file dialogs.
struct OstrelContentType {
    QString mimeType;
    QString fileExtension;
    QString description;

    // The MIME type that the desktop's MIME database gives the kind's file extension; when it knows
    // none, the type the application declares, "application/vnd.kestrova.ostrel.<kind>+json".
    static OstrelContentType forKind(OstrelFileKind kind);

    // "application/vnd.kestrova.ostrel.<kind>+json".
    static QString declaredMimeType(OstrelFileKind kind);

    // "*.<extension>", for file dialogs.
    QString pattern() const;
};
