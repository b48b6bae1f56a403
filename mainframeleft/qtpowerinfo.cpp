/*
 * Shows the battery's charging state and remaining capacity in a frameless dialog. The constructor
 * fills in "Discharging" and 0 %, and these stay on view until slotNewPowerInfo is called; each
 * call rewrites both labels and the bar.
 */
#include "qtpowerinfo.h"

#include "dialoglook.h"
#include "qtcustombutton.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {
const char kCharging[] = "Battery Status            Charging...";
const char kDischarging[] = "Battery Status            Discharging...";
// arg() replaces only the %1, and the last % stays as text, so "85" gives "85%" at the end of the
// line.
const char kCapacity[] = "Remaining Capacity        %1%";
}  // namespace

QtPowerInfo::QtPowerInfo(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Power Information"));
    m_pTitleLab = dialogTitleLabel(QStringLiteral("Power Information"));
    m_pCloseButton = dialogCloseButton(this);

    QVBoxLayout* body = new QVBoxLayout;
    body->setContentsMargins(20, 20, 20, 20);
    body->addWidget(dialogBodyLabel(QStringLiteral("Power Source")));
    m_pChargingStatus = dialogBodyLabel(QLatin1String(kDischarging));
    body->addWidget(m_pChargingStatus);
    m_pBatBar = new QProgressBar;
    m_pBatBar->setFixedSize(350, 30);
    m_pBatBar->setRange(0, 100);
    m_pBatBar->setValue(0);
    body->addWidget(m_pBatBar);
    m_pBatStatus = dialogBodyLabel(QString::fromLatin1(kCapacity).arg(0));
    body->addWidget(m_pBatStatus);

    QVBoxLayout* main = new QVBoxLayout;
    main->setContentsMargins(0, 0, 0, 0);
    main->addWidget(m_pTitleLab);
    main->addLayout(body);
    main->addLayout(dialogButtonRow(m_pCloseButton));
    setLayout(main);
}

QtPowerInfo::~QtPowerInfo() = default;

void QtPowerInfo::slotNewPowerInfo(bool isCharging, QString bat)
{
    m_pChargingStatus->setText(QLatin1String(isCharging ? kCharging : kDischarging));
    bool ok = false;
    // Text that is not a whole decimal number, such as "" or "85%", clears ok and empties the bar.
    // The label below still shows the text as received: "120" fills the bar to 100 but reads 120%.
    const int value = bat.toInt(&ok, 10);
    // The bar ignores values outside its range; keep it on the scale.
    m_pBatBar->setValue(ok ? qBound(0, value, 100) : 0);
    m_pBatStatus->setText(QString::fromLatin1(kCapacity).arg(bat));
}

void QtPowerInfo::paintEvent(QPaintEvent*)
{
    paintDialogBand(this);
}
