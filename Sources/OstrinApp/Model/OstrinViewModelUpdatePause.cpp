#include "Model/ModelText.h"
#include "Model/OstrinViewModel.h"

void OstrinViewModel::pauseForUpdate(std::function<void(bool)> completed) {
    finishPendingSaves([this, lifetime = std::weak_ptr<const void>(m_lifetime),
                        completed = std::move(completed)](bool lastWriteSucceeded) {
        // Runs on the main thread, where the model is also destroyed, so the check holds while this runs.
        if (lifetime.expired()) {
            completed(false);
            return;
        }
        if (!lastWriteSucceeded) {
            setAppError(std::string(ModelText::updatePostponed));
            completed(false);
            return;
        }
        try {
            prepareUpdateBackup();
        } catch (const std::exception& error) {
            setAppError(ModelText::errorText(error));
            completed(false);
            return;
        }
        // Nothing goes to the service: it keeps running with the last preset it was given.
        setSessionSuspended(true);
        completed(true);
    });
}

void OstrinViewModel::prepareUpdateBackup() {
    m_persistence->checkpoint([store = m_libraryStore] {
        if (store) {
            store->backupBeforeImport();
        }
    });
}

void OstrinViewModel::resumeMIDI() {
    setSessionSuspended(false);
    onMainThread([this] { requestServiceSync(); });
}
