// The chassis IP-tools page: a client of the network agent's UDP protocol.
// This version offers one test, ping on port 1: a target and a count, a
// Start/Stop button, and the agent's reports listed as they arrive.
#pragma once

#include <memory>

#include "cwidget.h"

class QLineEdit;
class QListWidget;
class QPushButton;
class QSocketNotifier;
class QSpinBox;

namespace iptools {
class Session;
}

class CIPToolsWidget : public CWidget {
    Q_OBJECT

public:
    // `iface` is the network interface the tools work on; `mode` and `flag`
    // are kept for the agent client. Without a parent the page is a window of
    // its own.
    CIPToolsWidget(const QString& iface, int mode, bool flag, QWidget* parent = nullptr);
    ~CIPToolsWidget() override;

    bool initialize() override;

    QString interfaceName() const { return m_iface; }
    int mode() const { return m_mode; }
    bool flag() const { return m_flag; }
    // "IP Tools – <interface>"
    QString title() const;

    // Where the agent listens ("127.0.0.1:6011" unless a test says else).
    static void setAgentEndpoint(const QString& endpoint);

    QLineEdit* targetEdit() const { return m_target; }
    QSpinBox* countBox() const { return m_count; }
    QPushButton* startButton() const { return m_start; }
    QListWidget* reportList() const { return m_reports; }
    bool running() const { return m_running; }

public slots:
    // Starts a ping to the target, or stops the one running.
    void slotStartStop();

private slots:
    void slotReadable();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void startPing();
    void stopPing(const QString& why);
    void finish();

    QString m_iface;
    int m_mode;
    bool m_flag;
    QLineEdit* m_target = nullptr;
    QSpinBox* m_count = nullptr;
    QPushButton* m_start = nullptr;
    QListWidget* m_reports = nullptr;
    std::unique_ptr<iptools::Session> m_session;
    QSocketNotifier* m_notifier = nullptr;
    bool m_running = false;
};
