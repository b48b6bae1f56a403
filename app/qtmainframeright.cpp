/*
 * Builds a column of eleven action buttons and shows those that belong to the current mode. Clicks
 * leave the column as signals; Retrain, Loop STU-C and Loop STU-R also pass through the signal
 * mapper to slotKeypadClicked, which turns the object name into a message and writes it to the
 * socket. The mode slots store m_mode first and then call adjustDisplayGeometry, which hides all
 * buttons and places the right ones again. The ATM and EFM flags act on visibility at once and are
 * read again by the next layout in Normal mode.
 */
#include "qtmainframeright.h"

#include "qtcustombutton.h"

#include <QDebug>
#include <QSignalMapper>
#include <QTcpSocket>

#include <cstdio>

namespace {

// Object names and the messages the chassis expects for them, tried in this
// order; the first equal name wins.
struct KeyRow {
    const char* name;
    const char* message;
};
// The digits, letters, signs, Enter and Escape carry their ASCII codes, as "A" does with 65, and
// the remaining keys negative numbers. The names must equal the untranslated object names given in
// the constructor, blanks included, for a button's press to be sent.
const KeyRow kKeyTable[] = {
    {"Up", "{'_':'SET-KEY-ID','-126'}"},       {"Down", "{'_':'SET-KEY-ID','-125'}"},
    {"Left", "{'_':'SET-KEY-ID','-124'}"},     {"Right", "{'_':'SET-KEY-ID','-123'}"},
    {"Enter", "{'_':'SET-KEY-ID','13'}"},      {"Escape", "{'_':'SET-KEY-ID','27'}"},
    {"0", "{'_':'SET-KEY-ID','48'}"},          {"1", "{'_':'SET-KEY-ID','49'}"},
    {"2", "{'_':'SET-KEY-ID','50'}"},          {"3", "{'_':'SET-KEY-ID','51'}"},
    {"4", "{'_':'SET-KEY-ID','52'}"},          {"5", "{'_':'SET-KEY-ID','53'}"},
    {"6", "{'_':'SET-KEY-ID','54'}"},          {"7", "{'_':'SET-KEY-ID','55'}"},
    {"8", "{'_':'SET-KEY-ID','56'}"},          {"9", "{'_':'SET-KEY-ID','57'}"},
    {"A", "{'_':'SET-KEY-ID','65'}"},          {"B", "{'_':'SET-KEY-ID','66'}"},
    {"C", "{'_':'SET-KEY-ID','67'}"},          {"D", "{'_':'SET-KEY-ID','68'}"},
    {"E", "{'_':'SET-KEY-ID','69'}"},          {"F", "{'_':'SET-KEY-ID','70'}"},
    {"*", "{'_':'SET-KEY-ID','42'}"},          {"#", "{'_':'SET-KEY-ID','35'}"},
    {"Retrain", "{'_':'SET-KEY-ID','-90'}"},   {"Loopback", "{'_':'SET-KEY-ID','-91'}"},
    {"ATM", "{'_':'SET-KEY-ID','-92'}"},       {"Loop STU-C", "{'_':'SET-KEY-ID','-93'}"},
    {"Loop STU-R", "{'_':'SET-KEY-ID','-94'}"}, {"Loop Down", "{'_':'SET-KEY-ID','-95'}"},
};

const int kButtonX = 12;
const int kButtonW = 119;
const int kButtonH = 35;

}  // namespace

// Compares exactly, case included, and returns an empty array for no match, which
// slotKeypadClicked takes as nothing to send: "Retrain" finds its row, "Reset" finds none.
QByteArray QtMainFrameRight::keyMessage(const QString& objectName)
{
    for (const KeyRow& row : kKeyTable)
        if (objectName == QLatin1String(row.name))
            return QByteArray(row.message);
    return QByteArray();
}

QtMainFrameRight::QtMainFrameRight(QWidget* parent)
    : QWidget(parent),
      tcp_sock(parent ? parent->findChild<QTcpSocket*>(QString(), Qt::FindDirectChildrenOnly) : nullptr)
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setGeometry(660, 60, 140, 400);

    m_mode = eCurrent_Normal;
    m_bShowAtmBtn = 1;
    m_bShowEFMBtn = 0;

    m_pSigMapper = new QSignalMapper(this);

    QtCustomButtonStyle templ;
    Btntext_t text;
    text.font.setBold(true);
    text.font.setPointSize(14);
    text.color = Qt::white;
    text.bUsingColor = 1;
    text.y = 22;
    templ.setBtnText(text);
    // The widths and heights reach past the sheet; the button cuts them back
    // and shows the 119 x 35 face at each corner.
    BtnIcon_t icon;
    icon.filePath = QStringLiteral(":image/right-column-icon.png");
    icon.y = 203;
    icon.h = 238;
    // The three faces lie side by side in one row of the sheet, 120 columns apart; y and h stay as
    // set above for all three.
    icon.x = 0;
    icon.w = 120;
    templ.setBtnIcon(QtCustomButton::normal, icon);
    icon.x = 120;
    icon.w = 240;
    templ.setBtnIcon(QtCustomButton::focused, icon);
    icon.x = 240;
    icon.w = 360;
    templ.setBtnIcon(QtCustomButton::pushed, icon);

    // Each button gets its own clone, so setting one caption leaves the others alone. The object
    // name stays untranslated because it is the key into kKeyTable, whatever language the caption
    // has.
    auto make = [&](const char* name, const QString& caption, int textX) {
        QtCustomButtonStyle* style = templ.clone();
        style->getBtnText()->text = caption;
        style->getBtnText()->x = textX;
        QtCustomButton* b = new QtCustomButton(this, style);
        b->setObjectName(QLatin1String(name));
        b->setFlat(true);
        b->setStyleSheet(QStringLiteral("border:2px groove gray;border-radius:15px;padding:2px 4px;"));
        return b;
    };

    m_pBtnRetrain = make("Retrain", tr("Retrain"), 35);
    connect(m_pBtnRetrain, SIGNAL(clicked()), this, SIGNAL(sigRetrain()));
    // The mapper passes on the button itself, whose name then selects the message. Slots run in
    // the order of connection, so sigRetrain is out before the message is written.
    m_pSigMapper->setMapping(m_pBtnRetrain, m_pBtnRetrain);
    connect(m_pBtnRetrain, SIGNAL(clicked()), m_pSigMapper, SLOT(map()));

    m_pBtnReset = make("Reset", tr("Reset"), 40);
    connect(m_pBtnReset, SIGNAL(clicked()), this, SIGNAL(sigReset()));

    m_pBtnInit = make("Initializing", tr("Initializing"), 35);

    m_pBtnLoopback = make("Loopback", tr("Loopback"), 25);
    // The signal is connected before the slot, so directly connected listeners hear of the press
    // while the mode is still the old one.
    connect(m_pBtnLoopback, SIGNAL(clicked()), this, SIGNAL(sigLoopback()));
    connect(m_pBtnLoopback, SIGNAL(clicked()), this, SLOT(slotLoopbackBtn()));

    m_pBtnATM = make("ATM", tr("ATM"), 45);
    connect(m_pBtnATM, SIGNAL(clicked()), this, SIGNAL(sigATM()));
    connect(m_pBtnATM, SIGNAL(clicked()), this, SLOT(slotAtm()));

    m_pBtnEFM = make("IP Tools", tr("IP Tools"), 35);
    connect(m_pBtnEFM, SIGNAL(clicked()), this, SIGNAL(sigEFM()));

    m_pBtnCCM = make("EFM OAM", tr("EFM OAM"), 27);
    connect(m_pBtnCCM, SIGNAL(clicked()), this, SIGNAL(sigCCM()));

    m_pBtnAtmStart = make("StartTx", tr("Start Tx"), 35);
    connect(m_pBtnAtmStart, SIGNAL(clicked()), this, SIGNAL(sigATMTx()));

    m_pBtnLoopSTU_C = make("Loop STU-C", tr("Loop STU-C"), 25);
    connect(m_pBtnLoopSTU_C, SIGNAL(clicked()), this, SIGNAL(sigLoopSTUC()));
    m_pSigMapper->setMapping(m_pBtnLoopSTU_C, m_pBtnLoopSTU_C);
    connect(m_pBtnLoopSTU_C, SIGNAL(clicked()), m_pSigMapper, SLOT(map()));

    m_pBtnLoopSTU_R = make("Loop STU-R", tr("Loop STU-R"), 25);
    connect(m_pBtnLoopSTU_R, SIGNAL(clicked()), this, SIGNAL(sigLoopSTUR()));
    m_pSigMapper->setMapping(m_pBtnLoopSTU_R, m_pBtnLoopSTU_R);
    connect(m_pBtnLoopSTU_R, SIGNAL(clicked()), m_pSigMapper, SLOT(map()));

    m_pBtnLoopDown = make("Loop Down", tr("Loop Down"), 25);
    connect(m_pBtnLoopDown, SIGNAL(clicked()), this, SIGNAL(sigLoopdown()));
    connect(m_pBtnLoopDown, SIGNAL(clicked()), this, SLOT(slotLoopbackBtn()));

    // Touches all eleven buttons and reads the mode and flags, so it can run only after all of
    // them are set.
    adjustDisplayGeometry();

    connect(m_pSigMapper, SIGNAL(mappedWidget(QWidget*)), this, SLOT(slotKeypadClicked(QWidget*)));
}

QtMainFrameRight::~QtMainFrameRight() = default;

// Only the visibility changes here: each layout that places this button puts it at y 135, so its
// position is already right.
void QtMainFrameRight::showATMButton(int bShow)
{
    if (bShow == m_bShowAtmBtn)
        return;
    m_bShowAtmBtn = bShow;
    m_pBtnATM->setVisible(bShow != 0);
}

void QtMainFrameRight::showEFMButton(int bShow)
{
    if (bShow == m_bShowEFMBtn)
        return;
    m_bShowEFMBtn = bShow;
    m_pBtnEFM->setVisible(bShow != 0);
    m_pBtnCCM->setVisible(bShow != 0);
}

// Serves both Loopback and Loop Down: Normal goes to Loopback, and any other mode goes back to
// Normal.
void QtMainFrameRight::slotLoopbackBtn()
{
    m_mode = m_mode == eCurrent_Normal ? eCurrent_Loopback : eCurrent_Normal;
    adjustDisplayGeometry();
}

// Only writes: nothing is read from the socket, and nothing waits for the
// bytes to leave. The log names the object and the count, nothing else.
void QtMainFrameRight::slotKeypadClicked(QWidget* w)
{
    const QString name = w ? w->objectName() : QString();
    qDebug() << "object name:" << name;
    const QByteArray message = keyMessage(name);
    // Logged as 0 for a name without a message, -1 without a socket or after a failed write, and
    // otherwise the number of bytes accepted.
    qint64 sent = 0;
    if (!message.isEmpty())
        sent = tcp_sock ? tcp_sock->write(message) : -1;
    qDebug() << "tcp_sock send len : " << sent;
}

// Leaves only the Init mode, so a call that arrives during Loopback or ATM doesn't throw the user
// out of it.
void QtMainFrameRight::slotEnginReady()
{
    std::printf("slotEnginReady: triggered.\n");
    std::fflush(stdout);
    if (m_mode != eCurrent_Init)
        return;
    m_mode = eCurrent_Normal;
    adjustDisplayGeometry();
}

void QtMainFrameRight::slotAtm()
{
    std::printf("slotATM: triggered.\n");
    std::fflush(stdout);
    m_mode = eCurrent_ATM;
    adjustDisplayGeometry();
}

void QtMainFrameRight::slotNormal()
{
    std::printf("slotNormal: triggered.\n");
    std::fflush(stdout);
    m_mode = eCurrent_Normal;
    adjustDisplayGeometry();
}

void QtMainFrameRight::place(QtCustomButton* button, int y, bool visible)
{
    button->setGeometry(kButtonX, y, kButtonW, kButtonH);
    button->setVisible(visible);
}

void QtMainFrameRight::adjustDisplayGeometry()
{
    // A new button has to join this list; left out, it would stay visible when the mode changes.
    const QList<QtCustomButton*> all = {m_pBtnRetrain, m_pBtnReset,     m_pBtnInit,      m_pBtnLoopback,
                                        m_pBtnATM,     m_pBtnEFM,       m_pBtnCCM,       m_pBtnLoopSTU_C,
                                        m_pBtnLoopSTU_R, m_pBtnLoopDown, m_pBtnAtmStart};
    for (QtCustomButton* b : all)
        b->hide();

    switch (m_mode) {
    case eCurrent_Init:
        m_pBtnInit->setEnabled(false);
        place(m_pBtnInit, 10, true);
        break;
    case eCurrent_Normal: {
        place(m_pBtnRetrain, 10, true);
        place(m_pBtnLoopback, 90, false);
        place(m_pBtnReset, 90, true);
        // "ATM" takes precedence over the IP-tools pair.
        const bool atm = m_bShowAtmBtn != 0;
        // With both flags set only ATM appears, at 135; with ATM off and EFM on, IP Tools takes
        // 135 and EFM OAM 180.
        const bool efm = !atm && m_bShowEFMBtn != 0;
        place(m_pBtnATM, 135, atm);
        place(m_pBtnEFM, 135, efm);
        place(m_pBtnCCM, 180, efm);
        break;
    }
    case eCurrent_Loopback:
        place(m_pBtnLoopSTU_C, 10, true);
        place(m_pBtnLoopSTU_R, 55, true);
        place(m_pBtnLoopDown, 100, true);
        break;
    case eCurrent_ATM:
        place(m_pBtnAtmStart, 10, true);
        place(m_pBtnLoopback, 90, false);
        place(m_pBtnATM, 135, false);
        break;
    }
}
