#include "Gallery/GalleryModel.h"

#include "Model/ModelPreferences.h"
#include "Model/ScriptedServiceLinkClient.h"
#include "Model/UUIDSource.h"

GalleryModel::GalleryModel(const std::vector<ZI3MIDIPreset>& presets)
    : m_client(std::make_shared<ScriptedServiceLinkClient>()) {
    if (!presets.empty()) {
        const std::string stored = ModelPreferences::encodePresets(presets);
        m_preferences->setValue("Ostrin_UserPresets",
                                QByteArray(stored.data(), static_cast<qsizetype>(stored.size())));
        QString order = "[";
        for (const ZI3MIDIPreset& preset : presets) {
            order += (order.size() > 1 ? ",\"" : "\"") + QString::fromStdString(preset.id.string()) + "\"";
        }
        m_preferences->setValue("Ostrin_PresetOrder", order + "]");
    }
    OstrinModelOptions options;
    options.connectOnInit = false;
    options.socketPath = "/nonexistent/ostrin-gallery.sock";
    m_model = std::make_unique<OstrinViewModel>(
        OstrinModelServices{
            .executor = m_executor,
            .requestQueue = m_queue,
            .clock = m_clock,
            .timers = m_clock,
            .makeClient = ScriptedServiceLinkClient::factory(m_client),
            .preferences = m_preferences,
            // Only names: nothing is written without a library store.
            .folders = {"/nonexistent/ostrin-gallery/data", "/nonexistent/ostrin-gallery/Documents"},
            .identifiers = std::make_shared<SequentialUUIDSource>(),
            .monitorTime = std::make_shared<UTCMonitorTimeText>(),
        },
        std::move(options));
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

void GalleryModel::setSwitch(std::int64_t index, bool pressed, bool lightOn) {
    m_model->switchStateStore().setState(index, OstrelSwitchState{pressed, lightOn});
}

void GalleryModel::setPedal(std::uint8_t midiValue) {
    m_model->setPedalMidiValue(midiValue);
    m_model->setPedalPosition(static_cast<double>(midiValue) / 127.0);
}

ZI3MIDIPreset GalleryModel::dynamicPreset(const std::string& name, std::uint64_t number) {
    ZI3MIDIPreset preset = ZI3MIDIPreset::customDefault();
    preset.id = SequentialUUIDSource::identifier(1000 + number);
    preset.name = name;
    return preset;
}

ZI3MIDIPreset GalleryModel::staticPreset(const std::string& name, std::uint64_t number) {
    ZI3MIDIPreset preset = dynamicPreset(name, number);
    preset.prevSwitchIndex.reset();
    preset.nextSwitchIndex.reset();
    return preset;
}
