#pragma once

#include "Model/MainThreadExecutor.h"
#include "Model/ModelClock.h"
#include "Model/ModelTimers.h"
#include "Model/MonitorTimeText.h"
#include "Model/Preferences.h"
#include "Model/RequestQueue.h"
#include "Model/ServiceLinkClient.h"
#include "Model/UUIDSource.h"
#include "Storage/StandardFolders.h"

#include <memory>

// Everything of the platform that the central model uses, handed to it when it is made, so that tests
// put doubles in place of each: the main thread, the request queue, clocks and timers, the socket
// client, the preferences, the user's folders, new identifiers and the monitor's time text.
struct OstrinModelServices {
    std::shared_ptr<MainThreadExecutor> executor;
    std::shared_ptr<RequestQueue> requestQueue;
    std::shared_ptr<ModelClock> clock;
    std::shared_ptr<TimerScheduler> timers;
    ServiceLinkClientFactory makeClient;
    std::shared_ptr<Preferences> preferences;
    StandardFolders folders;
    std::shared_ptr<UUIDSource> identifiers;
    std::shared_ptr<MonitorTimeText> monitorTime;

    // The application's own: the event loop of the main thread, a request thread, the system clocks,
    // the socket client, the settings of "Ostrel" / "Tambrook MIDI" and the user's folders.
    static OstrinModelServices system();
};
