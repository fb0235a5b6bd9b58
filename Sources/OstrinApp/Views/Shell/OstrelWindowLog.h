#pragma once

#include <QFile>
#include <QObject>

// A record of the windows and alerts the application shows, one line each, for tests that run the
// program as a process: "window <class> <title>" and "alert <message>". Only made when the environment
// variable TAMBROOK_MIDI_WINDOW_LOG names a file.
class OstrelWindowLog final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* environmentVariable = "TAMBROOK_MIDI_WINDOW_LOG";

    // Appends to the file; lines are written as the windows show.
    explicit OstrelWindowLog(const QString& path, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void write(const QString& line);

    QFile m_file;
};
