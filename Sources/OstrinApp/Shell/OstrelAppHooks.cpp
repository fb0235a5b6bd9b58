/*
 * Wraps the model in a QPointer inside each returned closure, so whether the model was destroyed
 * is checked when the hook is called, not when it is built; each closure hands its completion
 * callback to the model unchanged.
 */
#include "Shell/OstrelAppHooks.h"

#include "Model/OstrinViewModel.h"

#include <utility>

namespace OstrelAppHooks {

OstrelQuitController::FinishSaving finishSaving(QPointer<OstrinViewModel> model) {
    return [model = std::move(model)](OstrelQuitController::Completion completion) {
        if (!model) {
            completion(true);
            return;
        }
        model->finishPendingSaves(std::move(completion));
    };
}

std::function<void(std::function<void(bool)>)> prepareInstallation(QPointer<OstrinViewModel> model) {
    return [model = std::move(model)](std::function<void(bool)> completed) {
        if (!model) {
            return;
        }
        model->pauseForUpdate(std::move(completed));
    };
}

} // namespace OstrelAppHooks
