// TEMPORARY STUB until the model's persistence lands.
#include "Shell/OstrelFileController.h"

#include "Model/OstrinViewModel.h"

OstrelFileController::OstrelFileController(OstrinViewModel& model, Dialogs& dialogs, QObject* parent)
    : QObject(parent), m_model(&model), m_dialogs(dialogs) {}
OstrelContentType OstrelFileController::type(OstrelFileKind kind) {
    return OstrelContentType::forKind(kind);
}
void OstrelFileController::offerStorageSetupIfNeeded() {}
void OstrelFileController::configureStorage() {}
void OstrelFileController::open() {}
void OstrelFileController::open(const std::filesystem::path&) {}
void OstrelFileController::savePreset(bool) {}
void OstrelFileController::save(OstrelFileKind, const std::optional<std::filesystem::path>&,
                                const std::function<void(const std::filesystem::path&)>&) {}
void OstrelFileController::restoreLibrary() {}
void OstrelFileController::openFolder() {}
void OstrelFileController::importEarlierLibrary() {}
void OstrelFileController::showError(const QString&) {}
void OstrelFileController::showError(const std::exception&) {}
bool OstrelFileController::storageChoiceRecorded() const {
    return false;
}
