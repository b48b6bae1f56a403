/*
 * Lets the user choose the modem configuration, keeps it in named XML profiles and starts the
 * engine with it. The rows themselves hold the setting: readRows() turns their indexes into a
 * stModemConfig, and applyProfile() does the reverse for a loaded one. Row signals lead to
 * setModeListForRows(), applyModeRules() and HideRate(), which keep the choices consistent. The
 * profile row mixes four actions with the profile names, and onProfileIndexChanged() carries out
 * either. m_CurrentName and m_CurrentFile say where the next save goes, including the one made by
 * the destructor.
 */
#include "cshdsl_setup.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QResizeEvent>
#include <QSaveFile>
#include <QVBoxLayout>

#include <cstdarg>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "ckeypadfactory.h"
#include "cparmcombobox.h"
#include "parmla5.h"
#include "result_section.h"
#include "retrain_profiles.h"
#include "page_console.h"
#include "setup_rules.h"
#include "engine_cb.h"
#include "unitpath.h"
#include "xmlprofile.h"

// The option lists, filled by initialize() in the current language.
QStringList strATMorEFM;
// modeItems() picks one of these by modem type and pair count. A position in a list is the mode
// index that the setuprules functions work with, so reordering the texts changes the mode
// selected.
QStringList strATM1;
QStringList strATM2;
QStringList strATMIMA;
QStringList strRateMode;
// Offered for ATM-IMA ECI; without a second entry, "Fixed" cannot be chosen.
QStringList strRateMode1;
QStringList strTestMode;
// Used for every mode but EFM. "Terminate" is entry 0 here and in strTestMode, so index 0 means
// the same in both.
QStringList strTestModeATM;

namespace {

QStringList strModemType;
QStringList strNumOfPairs;
QStringList strLineDataRate;
QStringList strAnnexType;
QStringList strLoop;
QStringList strScram;

constexpr int RowWidth = 659;
// Layout index of the rate row: Profile, ModemType, Number of Pairs, ATM or EFM and Rate Mode take
// 0 to 4. A row added above it must raise this number.
constexpr int RatePosition = 5;

// The values are positions in the profile row and must follow the order of actionItems(). Profile
// names start at index 4.
enum ProfileAction { ActDelete = 0, ActSave = 1, ActSaveAs = 2, ActDefault = 3 };

using shdslpage::say;

QString lastConfigName() { return QObject::tr("Last configuration"); }
// The file name stays the same in every language, while lastConfigName() is the translated text on
// screen. GetProfilePath() goes from the screen text to the file name, so the file is still found
// after a language change.
const QString LastConfigFile = QStringLiteral("Last configuration");

QStringList actionItems()
{
    return {QObject::tr("Delete"), QObject::tr("Save"), QObject::tr("Save as..."), QObject::tr("Default")};
}

// Names a typed profile may not take: the action items in both languages.
QStringList reservedNames()
{
    // A profile called "Default" would be found at index 3 by m_profile.indexOf(), and selecting
    // it would run the action instead of loading the profile.
    return actionItems() + QStringList{"Delete", "Save", "Save as...", "Default"};
}

const QStringList& modeItems(setuprules::ModeList list)
{
    switch (list) {
    case setuprules::ModeList::StuR1: return strATM1;
    case setuprules::ModeList::StuR2: return strATM2;
    case setuprules::ModeList::Ima: return strATMIMA;
    case setuprules::ModeList::General: break;
    }
    // Reached for General and for a value outside the enum.
    return strATMorEFM;
}

QString itemOf(const QStringList& list, long long index)
{
    // The index is tested as long long before it is narrowed to int, so a huge value cannot wrap
    // round into the list. Anything outside, such as -1, gives an empty text.
    return index >= 0 && index < list.size() ? list.at(int(index)) : QString();
}

// The directory as the direct file calls here need it. Paths from profileFile() have not been
// through unitPath(), so deleteCurrentFile() maps them itself.
QString unitDir() { return QString::fromStdString(b500::unitPath(retrainprofiles::ProfileDir)); }

}  // namespace

CSHDSL_Setup::CSHDSL_Setup(QWidget* parent)
    : CEthWidget(parent)
    , m_pXMLSave(new storage::CXmlProfileSave())
    , m_pXMLLoad(new storage::CXmlProfileLoad(QString()))
{
    m_bHideRate = 0;
    setBackgroundColor(QColor(99, 94, 128));
    setWindowFlags(Qt::FramelessWindowHint);
    initialize();
}

CSHDSL_Setup::~CSHDSL_Setup()
{
    // The rows can still be read here, as the base class deletes child widgets only after this
    // body. The save goes to the current profile, or to the last configuration if none is named,
    // and opens no keypad.
    say("\n*** CSHDSL_Setup:: Saving profile...\n");
    saveProfile(false);
}

// The steps build on each other: the rows take their texts from the lists, the profiles need the
// rows and their rules, and the engine needs the configuration that the profiles give.
bool CSHDSL_Setup::initialize()
{
    // 1. The option lists.
    strModemType = QStringList{tr("STU-R Auto"), tr("STU-R"), tr("STU-C")};
    strNumOfPairs = QStringList{tr("1 Pair/2 Wires"), tr("2 Pairs/4 Wires"), tr("3 Pairs/6 Wires"),
                                tr("4 Pairs/8 Wires")};
    strATMorEFM = QStringList{tr("ATM"), tr("EFM")};
    strATM1 = QStringList{tr("ATM"), tr("EFM"), tr("ATM ECI")};
    strATM2 = QStringList{tr("ATM"), tr("EFM"), tr("ATM Lucent"), tr("ATM ECI")};
    strATMIMA = QStringList{tr("ATM"), tr("EFM"), tr("ATM-IMA"), tr("ATM-IMA ECI")};
    strRateMode = QStringList{tr("Adaptive"), tr("Fixed")};
    strRateMode1 = QStringList{tr("Adaptive")};
    strTestMode = QStringList{tr("Terminate"), tr("Pass Through")};
    strTestModeATM = QStringList{tr("Terminate")};
    strAnnexType = QStringList{tr("Annex B/G"), tr("Annex A/F")};
    strLoop = QStringList{tr("Disable"), tr("Enable")};
    strScram = strLoop;
    strLineDataRate.clear();
    for (int i = 0; i < setuprules::RateItems; ++i) {
        int payload = int(setuprules::bitRateForIndex(i) / 1000);
        // The line rate shown is the payload plus 8 kbps, so a bit rate of 192000 would read
        // "200/192 kbps". Entry i must stay the rate of bitRateForIndex(i), because readRows()
        // converts the row's index back with that function.
        strLineDataRate << QString::asprintf("%d/%d kbps", payload + 8, payload);
    }
    say("%d lines add to rate list, last=%d\n", int(strLineDataRate.size()),
        int(setuprules::bitRateForIndex(setuprules::RateItems - 1) / 1000));

    // 2. The rows.
    m_pComboProfile = new CParmComboBox(QObject::tr("Profile"), actionItems(), QString());
    m_pComboModemType = new CParmComboBox(tr("ModemType"), strModemType, strModemType.value(0));
    m_pComboNumOfPairs = new CParmComboBox(tr("Number of Pairs"), strNumOfPairs, strNumOfPairs.value(0));
    m_pComboATMorEFM = new CParmComboBox(tr("ATM or EFM"), strATMorEFM, strATMorEFM.value(0));
    m_pComboRateMode = new CParmComboBox(tr("Rate Mode"), strRateMode, strRateMode.value(0));
    m_pComboLineDataRate = new CParmComboBox(tr("Line/Data Rate"), strLineDataRate, strLineDataRate.value(0));
    m_pComboAnnexType = new CParmComboBox(tr("Annex Type"), strAnnexType, strAnnexType.value(0));
    // Starts with the short list because the mode row starts on "ATM".
    m_pComboTestMode = new CParmComboBox(tr("Test Mode"), strTestModeATM, strTestModeATM.value(0));
    m_pL3 = new CParmLa5(tr("STU RJ45 Port Pins"), QString(), this, 4);
    m_pComboLoop = new CParmComboBox(tr("Egress Loop"), strLoop, strLoop.value(0));
    m_pComboScram = new CParmComboBox(tr("Scrambling"), strScram, strScram.value(0));
    for (CParmComboBox* row : {m_pComboProfile, m_pComboModemType, m_pComboNumOfPairs, m_pComboATMorEFM,
                               m_pComboRateMode, m_pComboLineDataRate, m_pComboAnnexType, m_pComboTestMode,
                               m_pComboLoop, m_pComboScram})
        row->setWidth(RowWidth, Proportion1v3);
    m_pL3->setWidth(RowWidth, Proportion1v3);
    m_pL3->setText(0, "Pair1: 4 & 5");
    m_pL3->setText(1, "Pair2: 3 & 6");
    m_pL3->setText(2, "Pair3: 1 & 2");
    m_pL3->setText(3, "Pair4: 7 & 8");

    // 3. The layout, on a plain holder at the page's top-left corner. The
    // rows kept out of it stay children of the holder, hidden.
    m_pRowHolder = new CEthWidget(this);
    m_pRowHolder->setGeometry(0, 0, width(), height());
    m_pMainLayout = new QVBoxLayout(m_pRowHolder);
    m_pMainLayout->setContentsMargins(0, 0, 0, 0);
    m_pMainLayout->setSpacing(0);
    m_pMainLayout->addWidget(m_pComboProfile);
    m_pMainLayout->addWidget(m_pComboModemType);
    m_pMainLayout->addWidget(m_pComboNumOfPairs);
    m_pMainLayout->addWidget(m_pComboATMorEFM);
    m_pMainLayout->addWidget(m_pComboRateMode);
    // The layout gives its rows the holder as parent. This row is not in the layout yet and would
    // otherwise be a window of its own, with no parent to delete it.
    m_pComboLineDataRate->setParent(m_pRowHolder);
    m_pComboLineDataRate->hide();
    m_pMainLayout->addWidget(m_pComboAnnexType);
    m_pMainLayout->addWidget(m_pComboTestMode);
    m_pMainLayout->addWidget(m_pL3);
    for (CParmComboBox* hidden : {m_pComboLoop, m_pComboScram}) {
        hidden->setParent(m_pRowHolder);
        hidden->hide();
    }
    // Must match the layout just built. With 0 here, the first HideRate(0) would return early and
    // the rate row would never appear.
    m_bHideRate = 1;
    // Takes up the spare height below the rows. The rate row, inserted at index 5, still lands
    // above it.
    m_pMainLayout->addStretch();

    // 4. The rules between the rows.
    connect(m_pComboModemType, SIGNAL(currentIndexChanged(int)), this, SLOT(onModemTypeSelChanged(int)));
    connect(m_pComboNumOfPairs, SIGNAL(currentIndexChanged(int)), this, SLOT(onNumOfPairsChanged(int)));
    connect(m_pComboATMorEFM, SIGNAL(currentIndexChanged(int)), this, SLOT(onATMorEFMChanged(int)));
    connect(m_pComboRateMode, SIGNAL(currentIndexChanged(int)), this, SLOT(onRateModeChanged(int)));
    connect(m_pComboLineDataRate, SIGNAL(currentIndexChanged(int)), this, SLOT(onLineDataRateChanged(int)));
    connect(m_pComboAnnexType, SIGNAL(currentIndexChanged(int)), this, SLOT(onAnnexTypeChanged(int)));
    connect(m_pComboTestMode, SIGNAL(currentIndexChanged(int)), this, SLOT(onTestModeChanged(int)));

    // 5. The profiles: the last configuration, or the defaults.
    initProfile();
    // Connected only after initProfile(), so that filling the list cannot start one of the
    // actions.
    connect(m_pComboProfile, SIGNAL(currentIndexChanged(int)), this, SLOT(onProfileIndexChanged()));
    // initProfile() selects this through reset() only when it could list the directory; when it
    // had to create it, it returns earlier, and the selection is made here.
    m_pComboProfile->setCurrentIndex(ActDefault);
    qDebug().noquote().nospace() << "Last Selection: " << lastConfigName();
    stModemConfig cfg{};
    bool loaded = false;
    if (!m_profile.contains(lastConfigName()))
        qDebug().noquote().nospace() << "Profile " << lastConfigName() << " Not found, use default";
    else if ((loaded = loadProfile(LastConfigFile.toUtf8(), cfg))) {
        m_CurrentName = lastConfigName();
        m_CurrentFile = LastConfigFile;
        // cfg is passed by reference and comes back corrected, so the engine below starts with the
        // values the rows show and not with the raw file contents.
        applyProfile(cfg);
        qDebug().noquote().nospace() << "Use profile " << m_CurrentName;
        m_pComboProfile->setCurrentIndex(int(m_profile.indexOf(m_CurrentName)));
    }
    // Without a profile that loads, the rows keep their defaults.
    if (!loaded)
        updateParm(&cfg, sizeof cfg);
    // Where a cancelled save returns to.
    m_prevProfileIndex = m_pComboProfile->currentIndex();

    // 6. The engine, started with that configuration.
    SHDSL_INIT_PARAM init = setuprules::initParams(cfg);
    say("**** UI Setup: bEFM=%d, bPT=%d\n", init.bEFM, init.bPT);
    // The queue gets its callback before the first command is put into it.
    shdsl_queue_init(shdsl_cb);
    shdsl_queue_command(SHDSL_COMMAND_INIT, &init, int(sizeof init));

    // 7. What the CCM page stored last.
    readCcmProfile();
    return true;
}

// Only prints the stored values; no row and no engine setting changes. toInt() gives 0 for a text
// that is not a number, so an interval of 0 is taken as no stored profile.
void CSHDSL_Setup::readCcmProfile()
{
    const QString path = QString::fromLatin1(retrainprofiles::ProfileDir) + "/" +
                         QLatin1String(retrainprofiles::CcmProfileName) + ".xml";
    // This is the loader that loadProfile() uses too, so its previous contents are replaced. The
    // start-up configuration has already been copied out by now.
    m_pXMLLoad->LoadPath(path);
    auto value = [this](const char* key) { return m_pXMLLoad->GetValueByKey(QLatin1String(key)).toInt(); };
    const int interval = value("CCM_Interval");
    say("CCM profile: Transmit=%d, Interval=%d, MDLevel=%d, VlanID=%d, VlanPrio=%d\n", value("CCM_Transmit"),
        interval, value("CCM_MDLevel"), value("CCM_VlanID"), value("CCM_VlanPrio"));
    if (interval == 0)
        say("No Profile found, use default value.\n");
}

void CSHDSL_Setup::resizeEvent(QResizeEvent* event)
{
    CEthWidget::resizeEvent(event);
    // The holder is in no layout and does not follow the page's size by itself. The check covers a
    // resize that comes while there is no holder.
    if (m_pRowHolder)
        m_pRowHolder->setGeometry(0, 0, width(), height());
}

stModemConfig CSHDSL_Setup::readRows() const
{
    auto index = [](const char* member, const CParmComboBox* row) {
        qDebug().noquote().nospace() << member << ": index " << row->currentIndex() << " Name: "
                                     << row->currentText();
        return row->currentIndex();
    };
    // Starting from the defaults leaves type and wire valid when a row has no usable index, such
    // as -1.
    stModemConfig cfg = setuprules::defaultConfig();
    const int type = index("m_pComboModemType", m_pComboModemType);
    const int wire = index("m_pComboNumOfPairs", m_pComboNumOfPairs);
    const int mode = index("m_pComboATMorEFM", m_pComboATMorEFM);
    const int rateMode = index("m_pComboRateMode", m_pComboRateMode);
    const int rate = index("m_pComboLineDataRate", m_pComboLineDataRate);
    const int annex = index("m_pComboAnnexType", m_pComboAnnexType);
    const int testMode = index("m_pComboTestMode", m_pComboTestMode);
    const int loop = index("m_pComboLoop", m_pComboLoop);
    const int scram = index("m_pComboScram", m_pComboScram);
    if (type >= 0 && type < SHDSL_TYPE_MAX)
        cfg.type = SHDSL_TYPE(type);
    if (wire >= 0 && wire < SHDSL_WIRE_MAX)
        cfg.wire = SHDSL_WIRE_MODE(wire);
    // Must come after cfg.wire is set, because the same mode index stands for different modes
    // depending on the pair count.
    cfg.mode = setuprules::modeFor(mode, cfg.wire);
    cfg.rateMode = rateMode != 0 ? SHDSL_RATE_FIXED : SHDSL_RATE_ADAPTIVE;
    // Read even while the rate row is hidden, so an adaptive configuration still carries the last
    // chosen rate.
    cfg.bitRate = setuprules::bitRateForIndex(rate);
    cfg.annex = annex != 0 ? SHDSL_ANNEX_A_F : SHDSL_ANNEX_B_G;
    cfg.testMode = testMode != 0 ? SHDSL_TEST_PASSTHROUGH : SHDSL_TEST_TERMINAL;
    cfg.loopEn = loop != 0 ? 1 : 0;
    cfg.ScramblingpEn = scram != 0 ? 1 : 0;
    return cfg;
}

// Despite its name, this writes the current setting of the rows into the caller's buffer. A null
// or too small buffer is left untouched; in a larger one only the first sizeof(stModemConfig)
// bytes are written.
void CSHDSL_Setup::updateParm(void* pParm, size_t len)
{
    if (!pParm)
        return;
    if (len < sizeof(stModemConfig)) {
        say("CSHDSL_Setup::updateParm: buffer of %zu bytes, %zu needed; nothing written\n", len,
            sizeof(stModemConfig));
        return;
    }
    stModemConfig cfg = readRows();
    std::memcpy(pParm, &cfg, sizeof cfg);
}

// The mode list depends on modem type and pair count together, so both slots ignore their argument
// and have the two rows read again.
void CSHDSL_Setup::onModemTypeSelChanged(int) { setModeListForRows(); }

void CSHDSL_Setup::onNumOfPairsChanged(int) { setModeListForRows(); }

void CSHDSL_Setup::onATMorEFMChanged(int i) { applyModeRules(i); }

void CSHDSL_Setup::onRateModeChanged(int i)
{
    say("RateMode: changed to %d\n", i);
    // Index 0 is "Adaptive", which leaves no rate to choose.
    HideRate(i == 0 ? 1 : 0);
}

void CSHDSL_Setup::onLineDataRateChanged(int) {}

void CSHDSL_Setup::onAnnexTypeChanged(int) {}

void CSHDSL_Setup::onTestModeChanged(int) {}

// The mode list for the current modem type and pair count, the old index
// carried over; then the rules of the resulting mode, whether or not the mode
// row signalled a change.
void CSHDSL_Setup::setModeListForRows()
{
    // Read before the list is replaced, as the new list may change the row's index.
    const int old = m_pComboATMorEFM->currentIndex();
    const setuprules::ModeList list =
        setuprules::modeListFor(m_pComboModemType->currentIndex(), m_pComboNumOfPairs->currentIndex());
    m_pComboATMorEFM->addItems(modeItems(list));
    m_pComboATMorEFM->setCurrentIndex(setuprules::carriedModeIndex(list, old));
    applyModeRules(m_pComboATMorEFM->currentIndex());
}

// "Pass Through" only with EFM; ATM-IMA ECI only with adaptive rate.
void CSHDSL_Setup::applyModeRules(int i)
{
    // Puts "Fixed" back first, so that leaving ATM-IMA ECI lifts its restriction; the branch for
    // index 3 takes it away again where needed.
    m_pComboRateMode->addItems(strRateMode);
    if (i == 0) {
        m_pComboTestMode->addItems(strTestModeATM);
        // Index 1, "Pass Through", does not exist in the list just set.
        m_pComboTestMode->setCurrentIndex(0);
    } else if (i == 1) {
        m_pComboTestMode->addItems(strTestMode);
    } else if (i == 3) {
        m_pComboTestMode->addItems(strTestModeATM);
        // Index 3 is "ATM ECI" in strATM2 but "ATM-IMA ECI" in strATMIMA, so the index alone does
        // not tell which mode is meant; the pair count is tested as well.
        if (m_pComboNumOfPairs->currentIndex() == SHDSL_4PAIR) {
            m_pComboRateMode->addItems(strRateMode1);
            m_pComboRateMode->setCurrentIndex(0);
            HideRate(1);
        }
    } else {
        m_pComboTestMode->addItems(strTestModeATM);
    }
    // Brings the rate row back if "Fixed" is still selected. After the ATM-IMA ECI branch the
    // index is 0, so the row stays hidden.
    if (m_pComboRateMode->currentIndex() == 1)
        HideRate(0);
}

// Moves the rate row into or out of the layout. Callers pass exactly 0 or 1, because the value is
// compared with the stored state and then becomes that state.
void CSHDSL_Setup::HideRate(int bHide)
{
    // Keeps the row from being inserted or removed twice, since several rules may ask for the same
    // state in turn.
    if (bHide == m_bHideRate) {
        say("CSHDSL_Setup::HideRate: No Need Change.\n");
        return;
    }
    if (bHide) {
        // Leaves the row a child of the holder with its index intact, so it can be inserted again
        // later.
        m_pMainLayout->removeWidget(m_pComboLineDataRate);
        m_pComboLineDataRate->hide();
    } else {
        m_pMainLayout->insertWidget(RatePosition, m_pComboLineDataRate, 0, Qt::Alignment());
        m_pComboLineDataRate->show();
    }
    m_pMainLayout->update();
    m_bHideRate = bHide;
}

// Shows a loaded configuration in the rows. cfg is changed for the caller too: it is sanitised,
// and ATM-IMA ECI forces it to adaptive rate.
void CSHDSL_Setup::applyProfile(stModemConfig& cfg)
{
    cfg = setuprules::sanitize(cfg);
    m_pComboModemType->setCurrentIndex(cfg.type);
    m_pComboRateMode->addItems(strRateMode);
    m_pComboNumOfPairs->setCurrentIndex(cfg.wire);

    // Works from the configuration and not from the rows, and sets the list again before any mode
    // index is chosen, as an index only has meaning within its list.
    const setuprules::ModeList list = setuprules::modeListFor(cfg.type, cfg.wire);
    m_pComboATMorEFM->addItems(modeItems(list));
    const int modeIndex = setuprules::profileModeIndex(list, cfg.mode);
    // A negative index means that this list does not offer the mode; the mode and test mode lists
    // then stay as the row rules left them.
    if (modeIndex >= 0) {
        m_pComboATMorEFM->setCurrentIndex(modeIndex);
        m_pComboTestMode->addItems(cfg.mode == SHDSL_MODE_EFM ? strTestMode : strTestModeATM);
    }
    // Repeats the adaptive-only rule of applyModeRules() on cfg itself, so that the test below
    // cannot select "Fixed" in a list that no longer has it.
    if (list == setuprules::ModeList::Ima && cfg.mode == SHDSL_MODE_IMA_ECI) {
        m_pComboRateMode->addItems(strRateMode1);
        cfg.rateMode = SHDSL_RATE_ADAPTIVE;
    }

    if (cfg.rateMode != SHDSL_RATE_ADAPTIVE) {
        m_pComboRateMode->setCurrentIndex(1);
        HideRate(0);
    } else {
        m_pComboRateMode->setCurrentIndex(0);
        HideRate(1);
    }
    m_pComboAnnexType->setCurrentIndex(cfg.annex == SHDSL_ANNEX_B_G ? 0 : 1);
    m_pComboLineDataRate->setCurrentIndex(int(setuprules::rateIndexFor(cfg.bitRate)));
    // The test mode list must be in place by now: "Pass Through" is index 1 and exists only in the
    // EFM list.
    m_pComboTestMode->setCurrentIndex(cfg.testMode != SHDSL_TEST_TERMINAL ? 1 : 0);
    m_pComboLoop->setCurrentIndex(cfg.loopEn ? 1 : 0);
    m_pComboScram->setCurrentIndex(cfg.ScramblingpEn ? 1 : 0);
}

void CSHDSL_Setup::reset()
{
    // Selecting "Default" here is part of an action already running (or of
    // the start-up); it must not start the "Default" action again.
    {
        const bool blocked = m_pComboProfile->blockSignals(true);
        m_pComboProfile->setCurrentIndex(ActDefault);
        m_pComboProfile->blockSignals(blocked);
    }
    // Only the rows are reset. m_CurrentName and m_CurrentFile stay, so the profile actions clear
    // them before calling this.
    m_pComboModemType->setCurrentIndex(0);
    m_pComboATMorEFM->setCurrentIndex(0);
    m_pComboRateMode->setCurrentIndex(0);
    m_pComboLineDataRate->setCurrentIndex(0);
    m_pComboAnnexType->setCurrentIndex(0);
    m_pComboTestMode->setCurrentIndex(0);
    m_pComboNumOfPairs->setCurrentIndex(0);
    m_pComboLoop->setCurrentIndex(0);
    m_pComboScram->setCurrentIndex(0);
    // Said outright, because a rate mode row already at index 0 may signal no change. If the row
    // is hidden already, the call does nothing.
    HideRate(1);
}

// ---- profiles ----------------------------------------------------------

QString CSHDSL_Setup::GetProfilePath(QString& name) { return name == lastConfigName() ? LastConfigFile : name; }

// Gives the path for a profile's file name, or an empty string if checkName() refuses the name;
// callers must test for that. No names are reserved here, as this also serves files that already
// exist.
QString CSHDSL_Setup::profileFile(const QString& fileName) const
{
    QString path;
    QString why = retrainprofiles::checkName(QLatin1String(retrainprofiles::ProfileDir), fileName, {}, &path);
    if (!why.isEmpty()) {
        say("CSHDSL_Setup: no profile file for \"%s\": %s\n", fileName.toUtf8().constData(),
            why.toUtf8().constData());
        return QString();
    }
    return path;
}

// Fills the profile row with the four actions followed by the stored profiles in name order.
// Returns -1 if the directory was missing or unreadable, leaving the actions alone, and 0
// otherwise.
int CSHDSL_Setup::initProfile()
{
    m_profile = actionItems();
    const QString dir = unitDir();
    QDir listing(dir);
    if (!listing.exists() || !listing.isReadable()) {
        // mkpath() also succeeds for a directory that exists, so one that merely could not be read
        // has its permissions set as well.
        if (!QDir().mkpath(dir))
            say("CSHDSL_Setup: cannot create the profile directory %s\n", dir.toUtf8().constData());
        else
            QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                           QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                           QFileDevice::ReadOther | QFileDevice::ExeOther);
        m_pComboProfile->addItems(m_profile);
        return -1;
    }
    // Lies in the same directory but is no modem configuration, so it is kept out of the list.
    const QString ccmFile = QLatin1String(retrainprofiles::CcmProfileName) + QLatin1String(".xml");
    // Only regular files: a symlink could name any file of the unit.
    const QStringList names = listing.entryList(QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QString& file : names) {
        if (!file.endsWith(QLatin1String(".xml")) || file == ccmFile)
            continue;
        // Cuts off the four characters of ".xml", so "Home.xml" is listed as "Home".
        const QString name = file.left(file.size() - 4);
        // The fixed file appears under its translated name. Another file that bears the translated
        // name is left out: the list would show two equal entries, and GetProfilePath() would lead
        // both to the fixed file.
        if (name == LastConfigFile)
            m_profile << lastConfigName();
        else if (name != lastConfigName())
            m_profile << name;
    }
    m_pComboProfile->addItems(m_profile);
    reset();
    return 0;
}

bool CSHDSL_Setup::loadProfile(const QByteArray& name, stModemConfig& cfg)
{
    // After a failure cfg is all zero and not a usable default, so callers must look at the return
    // value.
    std::memset(&cfg, 0, sizeof cfg);
    const QString path = profileFile(QString::fromUtf8(name));
    if (path.isEmpty())
        return false;
    if (!m_pXMLLoad->LoadPath(path)) {
        say("CSHDSL_Setup: cannot load profile %s: %s\n", path.toUtf8().constData(),
            m_pXMLLoad->lastError().toUtf8().constData());
        return false;
    }
    cfg = retrainprofiles::readConfig(*m_pXMLLoad);
    return true;
}

QString CSHDSL_Setup::getKeyboard(const QString& title, const QString& text)
{
    return CKeyPadFactory::accessKeyPad(title, text, CKeyPadFactory::FileNameKeyPad, 0, 100, this);
}

// Also tells a cancelled keypad from an empty name, which saveProfile() needs: it asks again after
// the one and gives up after the other.
QString CSHDSL_Setup::getKeyboard(const QString& title, const QString& text, bool* accepted)
{
    return CKeyPadFactory::accessKeyPad(title, text, CKeyPadFactory::FileNameKeyPad, 0, 100, this, accepted);
}

// Stores the rows under the current name or, if asked, under a newly typed one. False means only
// that the user cancelled the keypad; m_CurrentName is then unchanged.
bool CSHDSL_Setup::saveProfile(bool bNeedNewName)
{
    stModemConfig cfg{};
    // The rows are read before the keypad opens, so the values saved are those from the moment the
    // save was asked for.
    updateParm(&cfg, sizeof cfg);
    const QMap<QString, QString> items = retrainprofiles::toItems(cfg);

    if (bNeedNewName) {
        QString title = QObject::tr("Save as...");
        QString text = lastConfigName();
        // Ends with an accepted name or a cancel; an empty or refused name opens the keypad again.
        for (;;) {
            bool accepted = false;
            QString name = getKeyboard(title, text, &accepted);
            if (!accepted)
                return false;
            if (name.isEmpty())
                continue;
            QString why = retrainprofiles::checkName(QLatin1String(retrainprofiles::ProfileDir), name,
                                                     reservedNames(), nullptr);
            if (why.isEmpty()) {
                m_CurrentName = name;
                break;
            }
            say("CSHDSL_Setup: profile name refused: %s\n", why.toUtf8().constData());
            // The refusal is shown in the keypad's title, and the refused name is offered for
            // editing.
            title = QObject::tr("Save as...") + QLatin1String(" - ") + QObject::tr("name not allowed");
            text = name;
        }
    }
    if (m_CurrentName.isEmpty())
        m_CurrentName = lastConfigName();
    // The name on screen and the file name differ for the last configuration, so the file is
    // worked out anew after each change of name.
    m_CurrentFile = GetProfilePath(m_CurrentName);
    const QString path = profileFile(m_CurrentFile);
    if (!path.isEmpty())
        m_pXMLSave->SaveConfigData(path, QLatin1String(retrainprofiles::RootText), items, true);
    return true;
}

void CSHDSL_Setup::deleteCurrentFile()
{
    if (m_CurrentFile.isEmpty())
        return;
    const QString path = profileFile(m_CurrentFile);
    if (path.isEmpty())
        return;
    const std::string file = b500::unitPath(path.toStdString());
    struct stat st;
    // lstat() looks at the entry itself and does not follow a symlink, so a link fails the
    // regular-file test below and is left alone. A file that is already gone ends the call without
    // a message.
    if (lstat(file.c_str(), &st) != 0)
        return;
    if (!S_ISREG(st.st_mode)) {
        say("CSHDSL_Setup: %s is not a regular file, not deleted\n", file.c_str());
        return;
    }
    if (unlink(file.c_str()) != 0)
        say("CSHDSL_Setup: cannot delete %s: %s\n", file.c_str(), strerror(errno));
}

void CSHDSL_Setup::writeLastSelection()
{
    // QSaveFile writes to a temporary file and replaces the old one only in commit(), so a failed
    // or short write leaves the previous selection in place.
    QSaveFile file(unitDir() + QLatin1String("/lastsel.txt"));
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Text);
    if (ok) {
        // Records the file name and not the text on screen, so the entry does not depend on the
        // language.
        QByteArray line = m_CurrentFile.toUtf8() + '\n';
        ok = file.write(line) == line.size();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                            QFileDevice::ReadOther);
        ok = ok && file.commit();
    }
    if (!ok)
        say("\n**** Error! Save last selection failed\n");
}

// Indexes 0 to 3 run an action; any other loads the profile of that name. Apart from a cancelled
// save, each path ends by recording the selection.
void CSHDSL_Setup::onProfileIndexChanged()
{
    const int index = m_pComboProfile->currentIndex();
    switch (index) {
    case ActDelete:
        // Needs m_CurrentFile, so it must run before the names are cleared below.
        deleteCurrentFile();
        if (!m_CurrentName.isEmpty())
            m_profile.removeAll(m_CurrentName);
        m_pComboProfile->addItems(m_profile);
        m_CurrentName.clear();
        m_CurrentFile.clear();
        reset();
        break;
    case ActSave:
    case ActSaveAs:
        if (!saveProfile(index == ActSaveAs)) {
            // Cancelled: nothing saved, the previous item back as it was.
            const bool blocked = m_pComboProfile->blockSignals(true);
            // With signals on, going back to a profile item would load its file over the rows the
            // user has just edited.
            m_pComboProfile->setCurrentIndex(m_prevProfileIndex);
            m_pComboProfile->blockSignals(blocked);
            return;
        }
        // A profile saved again under its old name is not listed twice; a new one goes to the end
        // of the list.
        if (!m_profile.contains(m_CurrentName)) {
            m_profile << m_CurrentName;
            m_pComboProfile->addItems(m_profile);
        }
        // The index is 4 or higher, so if this signals a change, the slot runs again in its
        // default branch and loads the file just saved.
        m_pComboProfile->setCurrentIndex(int(m_profile.indexOf(m_CurrentName)));
        break;
    case ActDefault:
        m_CurrentName.clear();
        m_CurrentFile.clear();
        reset();
        break;
    default: {
        m_CurrentName = m_pComboProfile->currentText();
        m_CurrentFile = GetProfilePath(m_CurrentName);
        stModemConfig cfg{};
        if (loadProfile(m_CurrentFile.toUtf8(), cfg)) {
            applyProfile(cfg);
            break;
        }
        // A profile that does not load is not applied: the defaults, as
        // "Default" gives them.
        m_CurrentName.clear();
        m_CurrentFile.clear();
        reset();
        break;
    }
    }
    // After "Delete", "Default" or a failed load, the next plain save goes to the last
    // configuration.
    if (m_CurrentName.isEmpty()) {
        m_CurrentName = lastConfigName();
        m_CurrentFile = LastConfigFile;
    }
    writeLastSelection();
    // Not reached by a cancelled save, so the index always names the last completed choice.
    m_prevProfileIndex = m_pComboProfile->currentIndex();
}

// ---- report ------------------------------------------------------------

void CSHDSL_Setup::saveResult(FILE* pfOutput, int font_size, stModemConfig& cfg)
{
    // Every text comes from the configuration and the fixed lists, not from
    // the rows, which may show another setting by now. The fields are read as
    // plain integers: the record is the main window's copy.
    int32_t f[9];
    static_assert(sizeof f == sizeof cfg, "stModemConfig is nine 32-bit fields");
    std::memcpy(f, &cfg, sizeof f);
    // The numbers follow the order of the members in stModemConfig. The assertion above checks
    // only the size, so reordering the members needs a change here as well.
    const int type = f[0], wire = f[1], mode = f[2], rateMode = f[3], annex = f[5], testMode = f[6];
    using resultsection::writeRow;
    resultsection::writeTitle(pfOutput, font_size, QObject::tr("SHDSL Test Setup"));
    resultsection::writeTableStart(pfOutput);
    writeRow(pfOutput, font_size, tr("ModemType"), itemOf(strModemType, type));
    writeRow(pfOutput, font_size, tr("Number of Pairs"), itemOf(strNumOfPairs, wire));
    // The list and the index both come from the stored type and pair count, so the mode is named
    // correctly even if the row now offers another list.
    writeRow(pfOutput, font_size, tr("ATM or EFM"),
             itemOf(modeItems(setuprules::modeListFor(type, wire)), setuprules::reportModeIndex(mode, wire)));
    writeRow(pfOutput, font_size, tr("Rate Mode"), itemOf(strRateMode, rateMode == 0 ? 0 : 1));
    // The rate is reported only when it was fixed; an adaptive test still carries a bit rate in
    // its record, but not one that was asked for.
    if (rateMode == SHDSL_RATE_FIXED)
        writeRow(pfOutput, font_size, tr("Line/Data Rate"),
                 itemOf(strLineDataRate, setuprules::rateIndexFor(cfg.bitRate)));
    writeRow(pfOutput, font_size, tr("Annex Type"), itemOf(strAnnexType, annex == SHDSL_ANNEX_B_G ? 0 : 1));
    // Uses the long list whatever the mode, because it holds the texts for both values.
    writeRow(pfOutput, font_size, tr("Test Mode"), itemOf(strTestMode, testMode == 0 ? 0 : 1));
    writeRow(pfOutput, font_size, tr("Egress Loop"), itemOf(strLoop, cfg.loopEn == 0 ? 0 : 1));
    writeRow(pfOutput, font_size, tr("Scrambling"), itemOf(strScram, cfg.ScramblingpEn == 0 ? 0 : 1));
    resultsection::writeTableEnd(pfOutput);
}
