/*
 * Builds the banner from whichever text is present and lists its button captions in display order,
 * with the storage button always last.
 */
#include "Main/StorageBannerContent.h"

#include "Main/MainWindowText.h"

std::optional<StorageBannerContent>
StorageBannerContent::decide(const std::optional<QString>& storageError,
                             const std::optional<QString>& documentsWarning, bool storageLocked) {
    const std::optional<QString>& text = storageError ? storageError : documentsWarning;
    if (!text) {
        return std::nullopt;
    }
    using namespace MainWindowText;
    StorageBannerContent content{*text, {}};
    // A locked library offers restore and retry access in place of retrying a save.
    if (storageLocked) {
        content.buttons << restoreLibrary << retryAccess;
    } else {
        content.buttons << retrySave;
    }
    content.buttons << openStorage;
    return content;
}
