// The chassis IP-tools page: a client of the network agent's UDP protocol.
// This version offers one test, ping on port 1: a target and a count, a
// Start/Stop button, and the agent's reports listed as they arrive.
//
// Every Start first opens port 1 on the page's interface (the agent drops
// jobs of a port it has not opened, without a word), then sends the job.
// The open's answer has a deadline, and the job's silence has one that moves
// with each of its reports, so the page always ends up back at Start with a
// result or the reason why there is none, and never stops a job that works.
#pragma once

#include <memory>
#include <vector>

#include "cwidget.h"

class QLineEdit;
class QListWidget;
class QPushButton;
class QSocketNotifier;
class QSpinBox;
class QTimer;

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
    // From Start until the job's result, its failure or Stop.
    bool running() const { return m_phase != Phase::Idle; }

    // The agent port of this page's jobs.
    static constexpr int kPort = 1;

    // How long the page waits for the agent, in milliseconds.
    struct Bounds {
        // The answer to the open. A port command is answered at once, but a
        // port that moves from another device first ends its jobs (the
        // connection job given up to 10 s) and takes its connection down.
        int openAnswerMs = 15000;
        // Between two reports of a job that measures: it reports once a second.
        int silenceMs = 5000;
        // The agent's stop of an older ping job of the port before it starts
        // the new one.
        int olderJobMs = 5000;
        // The agent's DNS client with both servers silent: five rounds over two
        // servers, waiting 1, 2, 4, 8 and 16 s.
        int resolveMs = 62000;
        // The neighbour look-up before the first request.
        int neighbourMs = 2000;
    };
    static Bounds bounds();
    // Shorter bounds for tests.
    static void setBounds(const Bounds& b);
    // The bound in force while a job runs: from the agent's last word about
    // the job (or the command) until "No answer from netagent"; 0 when idle.
    int deadlineMs() const;

public slots:
    // Starts a ping to the target, or stops the one running.
    void slotStartStop();

private slots:
    void slotReadable();
    void slotDeadline();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    enum class Phase { Idle, Opening, Pinging };

    void startPing();
    void onPortAnswer(int type);
    void sendPing();
    void onPingReport(const std::vector<uint8_t>& payload);
    void stopPing(const QString& why);
    void finish(const QString& why);

    QString m_iface;
    int m_mode;
    bool m_flag;
    QLineEdit* m_target = nullptr;
    QSpinBox* m_count = nullptr;
    QPushButton* m_start = nullptr;
    QListWidget* m_reports = nullptr;
    std::unique_ptr<iptools::Session> m_session;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_deadline = nullptr;
    Phase m_phase = Phase::Idle;
    QByteArray m_host;
    int m_requests = 0;
};
