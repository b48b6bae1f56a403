/*
 * Upgrades the module's package from the USB stick in two steps. slotInstall checks the stick and
 * keeps the package, version and script path; slotDoUpgrade then hands the job to an UpThread
 * object living on a thread of its own. UpThread::doWork checks again, runs the script and reports
 * by signals that the page's slots receive in the page's thread. A refusal brings the page back to
 * the check step, while a script that ran leaves it locked. gUpgradeRunning is shared by all
 * pages, and m_holdsGuard tells which page has to release it.
 */
#include "qtupgradewid.h"

#include "dialoglook.h"
#include "package_check.h"
#include "package_listing.h"
#include "process.h"
#include "qtcustombutton.h"
#include "qtmainframe.h"
#include "unitpath.h"
#include "upgrade_verify.h"

#include <QDebug>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QTextEdit>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdlib>

// Each page variant has its own variable, reached through the scriptPath of its layout.
// slotInstall writes the path found by the check; doWork only logs it and runs the path that
// prepareUpgrade returns.
QString script;
QString scriptMod;

namespace {

// Held from the start of an upgrade until it is refused (or its page goes):
// two pages can never both run a script.
std::atomic<bool> gUpgradeRunning{false};
// Counts jobs handed to a worker, not threads: a page that tries again after a refusal uses the
// same thread but is counted twice.
std::atomic<int> gWorkersStarted{0};

const QColor kPageColour(99, 93, 132, 255);

const char kNotOnMains[] =
    "It will take too long time for upgrading, please connect the power supply and then try again.";

// The script's environment: the system's path and the unit root, nothing of
// ours.
std::vector<std::string> scriptEnvironment()
{
    // With cleanEnv set in doWork, the script sees this PATH and, if it is set for the
    // application, B500_FAKEROOT.
    std::vector<std::string> env{"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
    if (const char* root = std::getenv("B500_FAKEROOT"))
        env.push_back(std::string("B500_FAKEROOT=") + root);
    return env;
}

}  // namespace

const char QtUpgradeBase::kStickDir[] = "/home/root/usbd/";
const char QtUpgradeBase::kPowerOffMarker[] = "/tmp/apptriggerpoweroff";

// ---- worker -------------------------------------------------------------------

UpThread::UpThread(QtUpgradeBase* page, const char* name) : QObject(nullptr), m_pUpgradeWid(page), m_name(name) {}

UpThread::~UpThread() = default;

// Must be called before doWork is queued, as doWork reads these fields on the worker's thread. The
// script path is kept as a pointer, so the variable must outlive the worker.
void UpThread::setJob(const QString& stickDir, const QString& package, const QString& version,
                      const QString* scriptPath)
{
    m_stickDir = stickDir;
    m_package = package;
    m_version = version;
    m_scriptPath = scriptPath;
}

void UpThread::doWork()
{
    qDebug().noquote() << QString::fromLatin1(m_name) + QStringLiteral(" is running, scriptname = ") +
                              (m_scriptPath ? *m_scriptPath : QString());
    // The stick is examined again, since it may have been changed between the check and the press
    // of the upgrade button. The result also names the directory to run in and the script to
    // start.
    const pkgcheck::PreparedUpgrade prepared =
        pkgcheck::prepareUpgrade(m_stickDir.toStdString(), m_package.toStdString(), m_version.toStdString());
    // A refusal ends the job before a script is run and before the power-off marker is made.
    // finishUpgrade is not sent, because slotUpgradeRefused calls slotDoneUpgrade itself.
    if (prepared.check.kind != pkgcheck::StickCheck::Accepted) {
        emit upgradeRefused(QString::fromStdString(prepared.check.message()));
        return;
    }
    b500::ProcessOptions opts;
    opts.cleanEnv = true;
    opts.env = scriptEnvironment();
    opts.cwd = prepared.dir;
    const b500::ProcessResult r = b500::runProcess({prepared.scriptPath}, opts);
    // Removed before the result is looked at, so the prepared directory also goes when the script
    // could not be started.
    pkgcheck::removeTree(prepared.dir);
    if (!r.started) {
        qDebug("upgrade script: %s", r.error.c_str());
        emit upgradeRefused(QStringLiteral("Upgrade script could not be run."));
        return;
    }
    qDebug().noquote() << QString::fromStdString(r.out + r.err);
    qDebug() << "will exit";
    // A script that ran and failed still goes on to finishUpgrade and the power-off marker; only
    // one that never started is treated as a refusal. Being ended by signal 15 is reported as 143.
    if (!r.ok())
        emit scriptFailed(r.signal ? 128 + r.signal : r.exitCode);
    emit finishUpgrade();
    if (!pkgcheck::touchMarker(QtUpgradeBase::kPowerOffMarker))
        qDebug("upgrade: the power-off request cannot be made");
}

// ---- page ---------------------------------------------------------------------

QtUpgradeBase::QtUpgradeBase(const UpgradeLayout& layout, QTcpSocket*, QWidget* parent)
    : QWidget(parent, Qt::WindowFlags()), m_layout(layout)
{
    QPalette pagePalette = palette();
    pagePalette.setColor(QPalette::Window, kPageColour);
    setPalette(pagePalette);
    setAutoFillBackground(true);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setGeometry(layout.page);

    QPalette textPalette;
    textPalette.setColor(QPalette::WindowText, Qt::red);
    textPalette.setColor(QPalette::Text, Qt::red);
    textPalette.setColor(QPalette::Base, kPageColour);
    QFont titleFont = font();
    titleFont.setBold(true);
    titleFont.setPointSize(25);
    m_pTitle = new QLabel(QStringLiteral("Upgrade"), this);
    m_pTitle->setPalette(textPalette);
    m_pTitle->setFont(titleFont);
    m_pTitle->setAlignment(Qt::AlignCenter);
    m_pTitle->setGeometry(0, 0, layout.pageWidth, 40);

    std::string idLine;
    // Without a module the page consists of the title alone. That is why contextText and
    // versionText test their widgets before using them.
    if (!pkgcheck::readFirstLine("/tmp/Halcyon/module_id", &idLine)) {
        qDebug() << "No module is plug in";
        return;
    }
    const std::string package = pkgcheck::packageFor(idLine, pkgcheck::kUpgradeTable);
    std::string listing, version;
    // If the listing fails, version stays empty and the label ends after its colon.
    if (pkgcheck::runPackageListing(&listing))
        version = pkgcheck::listedVersion(listing, package);

    QFont textFont = font();
    textFont.setPointSize(18);
    m_pCurrVersion = new QLabel(this);
    m_pCurrVersion->setTextFormat(Qt::PlainText);
    m_pCurrVersion->setText(QStringLiteral(" current version : ") + QString::fromStdString(version));
    m_pCurrVersion->setFont(textFont);
    m_pCurrVersion->setPalette(textPalette);
    m_pCurrVersion->setGeometry(layout.x, 60, 600, 30);

    m_pContext = new QTextEdit(this);
    m_pContext->setFont(textFont);
    m_pContext->setPalette(textPalette);
    m_pContext->setTextColor(Qt::red);
    m_pContext->setReadOnly(true);
    m_pContext->setGeometry(layout.x, 90, 600, 200);
    showMessage(QStringLiteral("Please insert upgrade stick, then press 'check' button."));

    m_pProBar = new QProgressBar(this);
    m_pProBar->setRange(0, 100);
    m_pProBar->setValue(0);
    m_pProBar->setGeometry(layout.x, 300, 600, 20);
    m_pProBar->hide();

    m_pInstallBtn = new QtCustomButton(this, buttonStyle(QStringLiteral("Check"), layout.checkText));
    m_pInstallBtn->setObjectName(QStringLiteral("Check"));
    m_pInstallBtn->setText(QStringLiteral("Check"));
    m_pInstallBtn->setFlat(true);
    m_pInstallBtn->setFixedSize(120, 35);
    m_pInstallBtn->setGeometry(layout.buttons);
    connect(m_pInstallBtn, &QPushButton::clicked, this, &QtUpgradeBase::slotInstall);
    m_state = eChecking;

    m_pUpgradeBtn = new QtCustomButton(this, buttonStyle(QStringLiteral("Upgrade"), layout.upgradeText));
    m_pUpgradeBtn->setObjectName(QStringLiteral("Upgrade"));
    m_pUpgradeBtn->setFlat(true);
    m_pUpgradeBtn->setFixedSize(120, 35);
    // Both buttons occupy the same place, so only one of them may be visible: Check until a stick
    // is accepted, then Upgrade.
    m_pUpgradeBtn->setGeometry(layout.buttons);
    m_pUpgradeBtn->hide();
    connect(m_pUpgradeBtn, &QPushButton::clicked, this, &QtUpgradeBase::slotDoUpgrade);
}

QtUpgradeBase::~QtUpgradeBase()
{
    if (m_thread) {
        // quit() takes effect only when doWork has returned, so wait() can last as long as the
        // script does. The worker is deleted after that, when its thread can no longer be using
        // it.
        m_thread->quit();
        m_thread->wait();
        delete m_upthread;
        delete m_thread;
    }
    // The dialog was made without a parent, so no other object deletes it.
    delete m_pDialog;
    // Released last, after the thread has ended, so another page cannot start a script while this
    // one is still running.
    if (m_holdsGuard)
        gUpgradeRunning = false;
}

int QtUpgradeBase::workersStarted()
{
    return gWorkersStarted.load();
}

QtCustomButtonStyle* QtUpgradeBase::buttonStyle(const QString& text, const QPoint& at) const
{
    return pageButtonStyle(text, at.x(), at.y(), m_layout.textPointSize);
}

QString QtUpgradeBase::contextText() const
{
    return m_pContext ? m_pContext->toPlainText() : QString();
}

QString QtUpgradeBase::versionText() const
{
    return m_pCurrVersion ? m_pCurrVersion->text() : QString();
}

void QtUpgradeBase::showMessage(const QString& text)
{
    m_pContext->setPlainText(text);
}

void QtUpgradeBase::slotInstall()
{
    if (m_state == eUpgradeing)
        return;
    m_state = eChecking;
    std::string idLine;
    // The module is read again at each check, because it may have been changed since the page was
    // built.
    if (!pkgcheck::readFirstLine("/tmp/Halcyon/module_id", &idLine)) {
        qDebug() << "No module is plug in";
        return;
    }
    const std::string package = pkgcheck::packageFor(idLine, pkgcheck::kUpgradeTable);
    const pkgcheck::StickCheck r = pkgcheck::checkStick(kStickDir, package);
    if (r.kind != pkgcheck::StickCheck::Accepted) {
        qDebug().noquote() << QString::fromStdString(r.message());
        showMessage(QString::fromStdString(r.message()));
        return;
    }
    qDebug().noquote() << "version:" << QString::fromStdString(r.version);
    *m_layout.scriptPath = QString::fromStdString(r.scriptPath);
    qDebug().noquote() << *m_layout.scriptPath << QString::fromStdString(r.packagePath);
    // Kept for slotDoUpgrade, so the worker is given the same package and version that the message
    // shows.
    m_package = QString::fromStdString(package);
    m_checkedVersion = QString::fromStdString(r.version);
    showMessage(m_package + QStringLiteral(" Version: ") + m_checkedVersion);
    m_pInstallBtn->hide();
    m_pUpgradeBtn->show();
}

void QtUpgradeBase::slotDoUpgrade()
{
    if (m_state == eUpgradeing)
        return;
    QtMainFrame* frame = G_pMainFrame.load();
    // A missing main frame counts as no mains power. Nothing has been changed at this point, so
    // the button can simply be pressed again.
    if (!frame || !frame->getACStatus()) {
        showMessage(QLatin1String(kNotOnMains));
        return;
    }
    // exchange sets the flag and returns its old value in one step, so of two callers only one can
    // see false. It follows the mains check, whose early return would otherwise leave the flag
    // set.
    if (gUpgradeRunning.exchange(true)) {
        showMessage(QStringLiteral("An upgrade is already running."));
        return;
    }
    m_holdsGuard = true;
    m_state = eUpgradeing;
    m_pProBar->setTextVisible(false);
    m_pProBar->setValue(0);
    m_pProBar->show();
    qDebug() << "Upgrade ......";

    m_pUpgradeBtn->setButtonStyle(buttonStyle(QStringLiteral("Upgrading"), m_layout.upgradingText));
    m_pUpgradeBtn->setGeometry(m_layout.buttons);
    m_pUpgradeBtn->update();
    showMessage(QStringLiteral("Don't power off, module is doing upgrade.\nIt will shutdown automatically!"));

    // Thread and worker are made once and used again after a refusal, which also keeps the signals
    // from being connected twice. The connections are in place before doWork is queued, so no
    // report is lost.
    if (!m_thread) {
        m_thread = new QThread;
        m_upthread = new UpThread(this, m_layout.workerName);
        m_upthread->moveToThread(m_thread);
        m_thread->start(QThread::InheritPriority);
        connect(m_upthread, &UpThread::finishUpgrade, this, &QtUpgradeBase::slotDoneUpgrade);
        connect(m_upthread, &UpThread::scriptFailed, this, &QtUpgradeBase::slotScriptFailed);
        connect(m_upthread, &UpThread::upgradeRefused, this, &QtUpgradeBase::slotUpgradeRefused);
    }
    m_upthread->setJob(QLatin1String(kStickDir), m_package, m_checkedVersion, m_layout.scriptPath);
    ++gWorkersStarted;
    // Queued, so the call returns at once and doWork runs in the event loop of the worker's
    // thread.
    QMetaObject::invokeMethod(m_upthread, "doWork", Qt::QueuedConnection);

    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setInterval(200);
        connect(m_timer, &QTimer::timeout, this, &QtUpgradeBase::slotUpgradeProgress);
    }
    m_timer->start();

    if (!m_pDialog) {
        m_pDialog = new QDialog(nullptr, Qt::FramelessWindowHint);
        m_pDialog->setGeometry(350, 200, 220, 80);
        m_pDialog->setStyleSheet(QStringLiteral("border-radius: 5px;"));
        QPalette pal = m_pDialog->palette();
        pal.setColor(QPalette::Window, Qt::darkGray);
        m_pDialog->setPalette(pal);
        QLabel* head = new QLabel(QStringLiteral("Upgrading"), m_pDialog);
        QFont headFont = head->font();
        headFont.setBold(true);
        headFont.setPointSize(15);
        head->setFont(headFont);
        head->setStyleSheet(QStringLiteral("background-color: #7CFC00;"));
        QPalette green = head->palette();
        green.setColor(QPalette::Window, Qt::green);
        head->setPalette(green);
        head->setAlignment(Qt::AlignCenter);
        head->setGeometry(0, 0, 220, 40);
        QLabel* wait = new QLabel(QStringLiteral("Please wait..."), m_pDialog);
        QFont waitFont = wait->font();
        waitFont.setPointSize(10);
        wait->setFont(waitFont);
        wait->setStyleSheet(QStringLiteral("color: white;"));
        wait->setAlignment(Qt::AlignCenter);
        wait->setGeometry(0, 40, 220, 40);
    }
    // exec() holds this slot here but runs an event loop, in which the timer and the worker's
    // signals are handled until slotDoneUpgrade closes the dialog. It has to come last: a queued
    // report cannot arrive before this loop runs, so the dialog is already open when it is told to
    // close.
    m_pDialog->exec();
}

// The bar shows that work goes on, not how much is done. At 200 ms a step the first run from 0 to
// 100 takes 20 seconds, and then it starts again at 1.
void QtUpgradeBase::slotUpgradeProgress()
{
    m_pProBar->setValue(m_pProBar->value() == 100 ? 1 : m_pProBar->value() + 1);
}

// Ends the waiting display after a script that ran and also after a refusal. m_state and the guard
// are left as they are, so after a script has run, both button slots still return at once.
void QtUpgradeBase::slotDoneUpgrade()
{
    qDebug() << "slotDoneUpgrade";
    if (m_pDialog)
        m_pDialog->close();
    m_pProBar->hide();
    if (m_timer)
        m_timer->stop();
}

// Arrives before finishUpgrade, and slotDoneUpgrade leaves the text alone, so the message remains
// readable once the dialog has closed.
void QtUpgradeBase::slotScriptFailed(int status)
{
    showMessage(QStringLiteral("Upgrade failed (exit status %1).").arg(status));
}

void QtUpgradeBase::slotUpgradeRefused(QString message)
{
    slotDoneUpgrade();
    showMessage(message);
    m_state = eChecking;
    // The button still carries the "Upgrading" style from slotDoUpgrade and needs its first one
    // back before it is shown again.
    m_pUpgradeBtn->setButtonStyle(buttonStyle(QStringLiteral("Upgrade"), m_layout.upgradeText));
    m_pUpgradeBtn->hide();
    m_pInstallBtn->show();
    // Once released, the guard may be taken by another page. Clearing m_holdsGuard keeps this
    // page's destructor from resetting a flag it no longer holds.
    if (m_holdsGuard) {
        m_holdsGuard = false;
        gUpgradeRunning = false;
    }
}

// ---- the two variants -----------------------------------------------------------

namespace {

// The page starts at x = 140 and is 660 wide, so it ends at 800 and leaves a 140 pixel column free
// on the left.
const UpgradeLayout kBesideColumn = {
    QRect(140, 60, 660, 400), 660, 30, QRect(270, 350, 120, 35), 14,
    QPoint(35, 22), QPoint(35, 22), QPoint(35, 22), "UpThread", &script,
};
// The page takes the full 800 pixels; its 600 pixel wide contents start at x = 100 and are
// therefore centred.
const UpgradeLayout kFullWidth = {
    QRect(0, 60, 800, 400), 800, 100, QRect(340, 350, 120, 35), 12,
    QPoint(40, 20), QPoint(35, 20), QPoint(25, 20), "UpThreadMode", &scriptMod,
};

}  // namespace

QtUpgradeWid::QtUpgradeWid(QTcpSocket* socket, QWidget* parent) : QtUpgradeBase(kBesideColumn, socket, parent) {}

QtUpgradeWidMode::QtUpgradeWidMode(QTcpSocket* socket, QWidget* parent) : QtUpgradeBase(kFullWidth, socket, parent)
{
}
