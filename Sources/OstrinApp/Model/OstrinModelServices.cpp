/*
 * Assembles the application's real platform services for the central model, a new shared instance
 * of each where a pointer is held.
 */
#include "Model/OstrinModelServices.h"

#include "Model/QtMainThreadExecutor.h"
#include "Model/QtTimerScheduler.h"
#include "Model/SettingsPreferences.h"
#include "Model/SocketServiceLinkClient.h"
#include "Model/ThreadRequestQueue.h"

OstrinModelServices OstrinModelServices::system() {
    // Designated initializers must follow the struct's field order, so a new field goes where it
    // stands in the declaration.
    return {
        .executor = std::make_shared<QtMainThreadExecutor>(),
        .requestQueue = std::make_shared<ThreadRequestQueue>(),
        .clock = std::make_shared<SystemModelClock>(),
        .timers = std::make_shared<QtTimerScheduler>(),
        .makeClient = SocketServiceLinkClient::factory(),
        .preferences = std::make_shared<SettingsPreferences>(),
        .folders = StandardFolders::system(),
        .identifiers = std::make_shared<RandomUUIDSource>(),
        .monitorTime = std::make_shared<LocaleMonitorTimeText>(),
    };
}
