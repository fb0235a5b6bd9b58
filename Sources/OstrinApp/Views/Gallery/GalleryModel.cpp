#include "Gallery/GalleryModel.h"

#include "Model/InMemoryPreferences.h"
#include "Model/ManualClock.h"
#include "Model/ManualExecutor.h"
#include "Model/ScriptedServiceLinkClient.h"
#include "Model/SteppedRequestQueue.h"
#include "Model/UUIDSource.h"

GalleryModel::GalleryModel()
    : m_executor(std::make_shared<ManualExecutor>()), m_queue(std::make_shared<SteppedRequestQueue>()),
      m_client(std::make_shared<ScriptedServiceLinkClient>()) {
    const auto clock = std::make_shared<ManualClock>();
    OstrinModelServices services{
        .executor = m_executor,
        .requestQueue = m_queue,
        .clock = clock,
        .timers = clock,
        .makeClient = ScriptedServiceLinkClient::factory(m_client),
        .preferences = std::make_shared<InMemoryPreferences>(),
        // Only names: nothing is written without a library store.
        .folders = {"/nonexistent/ostrin-gallery/data", "/nonexistent/ostrin-gallery/Documents"},
        .identifiers = std::make_shared<SequentialUUIDSource>(),
        .monitorTime = std::make_shared<UTCMonitorTimeText>(),
    };
    OstrinModelOptions options;
    options.connectOnInit = false;
    options.socketPath = "/nonexistent/ostrin-gallery.sock";
    m_model = std::make_unique<OstrinViewModel>(std::move(services), std::move(options));
}

GalleryModel::~GalleryModel() {
    m_model.reset();
    m_queue->discardAll();
    m_executor->runUntilIdle();
}

void GalleryModel::connect(const ZI3ConnectionState& controller) {
    m_client->setResponder([controller](const ZI3IPCRequest& request) -> std::optional<ZI3IPCResponse> {
        if (std::holds_alternative<ZI3IPCRequest::GetState>(request.value)) {
            return ZI3IPCResponse(ZI3IPCResponse::State{controller});
        }
        return ScriptedServiceLinkClient::standardAnswer(request);
    });
    m_model->reconnect();
    settle();
}

void GalleryModel::settle() {
    while (m_queue->runAll() + m_executor->runUntilIdle() > 0) {
    }
}
