/*
 * Builds a kind's content type from its raw value and file extension, asking the system MIME
 * database first and falling back to the application's declared vendor type.
 */
#include "Shell/OstrelContentType.h"

#include <QMimeDatabase>

namespace {

QString text(std::string_view view) {
    return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size()));
}

// Only the first character is upper-cased and the rest is left alone; an empty word is returned as
// it is.
QString capitalized(QString word) {
    if (!word.isEmpty()) {
        word[0] = word[0].toUpper();
    }
    return word;
}

} // namespace

OstrelContentType OstrelContentType::forKind(OstrelFileKind kind) {
    const QString extension = text(zi3::fileExtension(kind));
    // A made-up file name is matched by extension only, so no file is read; the database's default
    // type counts as not known.
    const QMimeType known = QMimeDatabase().mimeTypeForFile(QStringLiteral("document.") + extension,
                                                            QMimeDatabase::MatchExtension);
    const QString mimeType = known.isValid() && !known.isDefault() ? known.name() : declaredMimeType(kind);
    return {mimeType, extension, QStringLiteral("Tambrook ") + capitalized(text(zi3::rawValue(kind)))};
}

QString OstrelContentType::declaredMimeType(OstrelFileKind kind) {
    return QStringLiteral("application/vnd.kestrova.ostrel.") + text(zi3::rawValue(kind)) +
           QStringLiteral("+json");
}

QString OstrelContentType::pattern() const {
    return QStringLiteral("*.") + fileExtension;
}
