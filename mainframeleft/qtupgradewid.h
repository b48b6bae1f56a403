// The module software upgrade page: shows the installed version of the
// module's package, checks an upgrade stick and, on request and on mains
// power, runs the stick's upgrade script in a worker thread while a modal
// "Upgrading" box and a cycling bar are shown; after the script the unit is
// asked to power off.
//
// Two variants differ only in layout: QtUpgradeWid beside the navigation
// column, QtUpgradeWidMode over the full width for a dslpanel started with
// "--upgrade-mode". Both are QtUpgradeBase with their layout as data, and
// both run the same worker, UpThread.
//
// The stick must carry a manifest and signature besides the version file,
// script and package (upgrade_verify.h). The worker copies the files into a
// private directory, checks the copies again and runs the copied script with
// a clean environment. One upgrade runs at a time in the whole process.
#pragma once

#include <QObject>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>

class QDialog;
class QLabel;
class QProgressBar;
class QTcpSocket;
class QTextEdit;
class QThread;
class QTimer;
class QtCustomButton;
class QtCustomButtonStyle;
class QtUpgradeBase;

// The script paths of the last accepted check, one per variant.
extern QString script;
extern QString scriptMod;

// What tells the two variants apart.
struct UpgradeLayout {
    QRect page;
    int pageWidth;        // of the title
    int x;                // of the version line, message box and bar
    QRect buttons;        // where "Check" and "Upgrade" stand
    int textPointSize;    // of the buttons' texts
    QPoint checkText, upgradeText, upgradingText;
    const char* workerName;  // the worker's first debug line names it
    QString* scriptPath;     // the variant's global script path
};

// The worker: prepares the upgrade from the stick and runs the script.
class UpThread : public QObject {
    Q_OBJECT
public:
    UpThread(QtUpgradeBase* page, const char* name);
    ~UpThread() override;

    // What doWork acts on, set by the page before it queues doWork.
    void setJob(const QString& stickDir, const QString& package, const QString& version, const QString* scriptPath);

signals:
    // The script ran and ended (whatever its exit status).
    void finishUpgrade();
    // The script ended with a non-zero status (before finishUpgrade).
    void scriptFailed(int status);
    // Nothing ran: the copied files did not pass the check, or the script
    // could not be started. message is what the page shows.
    void upgradeRefused(QString message);

public slots:
    void doWork();

private:
    QtUpgradeBase* m_pUpgradeWid;
    const char* m_name;
    QString m_stickDir, m_package, m_version;
    const QString* m_scriptPath = nullptr;
};

class QtUpgradeBase : public QWidget {
    Q_OBJECT
public:
    enum _upgradeState { eChecking = 1, eUpgradeing = 2 };

    ~QtUpgradeBase() override;

    _upgradeState state() const { return m_state; }
    bool hasControls() const { return m_pContext != nullptr; }
    QString contextText() const;
    QString versionText() const;
    QProgressBar* progressBar() const { return m_pProBar; }
    QtCustomButton* checkButton() const { return m_pInstallBtn; }
    QtCustomButton* upgradeButton() const { return m_pUpgradeBtn; }
    QDialog* upgradingBox() const { return m_pDialog; }
    QTimer* progressTimer() const { return m_timer; }
    // Workers started by any page so far (tests count them).
    static int workersStarted();

    // The USB stick's directory (unit path).
    static const char kStickDir[];  // "/home/root/usbd/"
    // The power-off request (unit path).
    static const char kPowerOffMarker[];  // "/tmp/apptriggerpoweroff"

public slots:
    void slotInstall();
    void slotDoUpgrade();
    void slotUpgradeProgress();
    void slotDoneUpgrade();
    void slotUpgradeRefused(QString message);
    void slotScriptFailed(int status);

protected:
    QtUpgradeBase(const UpgradeLayout& layout, QTcpSocket* socket, QWidget* parent);

private:
    void showMessage(const QString& text);
    QtCustomButtonStyle* buttonStyle(const QString& text, const QPoint& at) const;

    UpgradeLayout m_layout;
    QLabel* m_pTitle = nullptr;
    QLabel* m_pCurrVersion = nullptr;
    QTextEdit* m_pContext = nullptr;
    QProgressBar* m_pProBar = nullptr;
    QtCustomButton* m_pInstallBtn = nullptr;
    QtCustomButton* m_pUpgradeBtn = nullptr;
    QThread* m_thread = nullptr;
    UpThread* m_upthread = nullptr;
    _upgradeState m_state = eChecking;
    QTimer* m_timer = nullptr;
    QDialog* m_pDialog = nullptr;
    QString m_package;        // of the last accepted check
    QString m_checkedVersion;
    bool m_holdsGuard = false;  // this page's upgrade holds the process-wide guard
};

class QtUpgradeWid : public QtUpgradeBase {
    Q_OBJECT
public:
    explicit QtUpgradeWid(QTcpSocket* socket, QWidget* parent = nullptr);
};

class QtUpgradeWidMode : public QtUpgradeBase {
    Q_OBJECT
public:
    explicit QtUpgradeWidMode(QTcpSocket* socket, QWidget* parent = nullptr);
};
