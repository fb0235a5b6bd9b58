#pragma once

#include "Shell/OstrelQuitController.h"

#include <QPointer>
#include <functional>

class OstrinViewModel;

// The two hooks that start-up installs, the quit hook before the update hook. Each holds the central
// model weakly.
namespace OstrelAppHooks {

// Asked at quit: waits for the model's pending library writes and answers with the last write's result;
// answers true at once when the model is gone.
OstrelQuitController::FinishSaving finishSaving(QPointer<OstrinViewModel> model);

// Asked before an update is installed: the model's pause for the update; never answers when the model
// is gone, so that the installation does not go ahead.
std::function<void(std::function<void(bool)>)> prepareInstallation(QPointer<OstrinViewModel> model);

} // namespace OstrelAppHooks
