#pragma once

#ifndef Q_MOC_RUN
#include "Shell/ApplicationInfo.h"
#include "Updates/OstrelUpdateController.h"
#endif

#include <QObject>
#include <QPointer>
#include <optional>
#include <string>

class OstrinViewModel;

// What the Updates window shows, row by row, and which of its controls can be used.
struct UpdatesWindowState {
    // "Installed: <version> (<build>)"
    std::string installed;
    std::string status;
    // Shown only when present.
    std::optional<UpdateDate> lastSuccess;
    bool automaticChecks = false;
    bool automaticChecksEnabled = false;
    bool checkEnabled = false;
    bool installShown = false;
    bool installEnabled = false;
    bool resumeShown = false;
    bool progressShown = false;

    bool operator==(const UpdatesWindowState&) const = default;
};

// What the strip along the main window's bottom edge holds; MIDI stopped wins over an update.
enum class UpdateStripContent {
    none,            // the strip takes no room
    midiStopped,     // "MIDI stopped for update" and "Resume MIDI"
    updateAvailable, // "Update available", which opens the Updates window
};

// The update views' state over the update controller and the central model, and their actions. The
// views keep nothing of their own: they read this on `changed()` and call its actions.
// Main thread only.
class OstrelUpdatesPresenter final : public QObject {
    Q_OBJECT

public:
    // `info` gives the installed version and build.
    OstrelUpdatesPresenter(OstrelUpdateController& updates, OstrinViewModel& model,
                           const ApplicationInfo& info, QObject* parent = nullptr);

    // "Installed: <version> (<build>)", "Development" and "0" where the table has no text.
    static std::string installedText(const ApplicationInfo& info);

    UpdatesWindowState windowState() const;
    UpdateStripContent stripContent() const;

    void checkForUpdates();
    void install();
    void resumeMIDI();
    void setAutomaticChecks(bool enabled);

signals:
    // Something that the views show may have changed.
    void changed();

private:
    QPointer<OstrelUpdateController> m_updates;
    QPointer<OstrinViewModel> m_model;
    std::string m_installed;
};
