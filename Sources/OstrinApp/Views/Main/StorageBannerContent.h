#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What the storage banner says and offers; none when there is nothing to report. A storage error
// outranks a Documents warning: only one text is shown.
struct StorageBannerContent {
    QString text;
    QStringList buttons;

    static std::optional<StorageBannerContent> decide(const std::optional<QString>& storageError,
                                                      const std::optional<QString>& documentsWarning,
                                                      bool storageLocked);
};
