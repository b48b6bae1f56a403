#include "ciptoolswidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSocketNotifier>
#include <QSpinBox>
#include <QVBoxLayout>

#include <arpa/inet.h>

#include <cstring>

#include "cwidgetstyle.h"
#include "iptools_client.h"
#include "pingtrace_records.h"

namespace {

// The agent's jobs of this page run on the module's port 1.
constexpr int32_t kPingPort = 1;

QString& agentEndpoint()
{
    static QString endpoint = QStringLiteral("127.0.0.1:6011");
    return endpoint;
}

// The agent's step of a measurement: init 3, in progress 4, fail 5, pass 6.
bool stillRunning(int32_t step) { return step == 3 || step == 4; }

QString stepText(int32_t step)
{
    switch (step) {
    case 3:
        return CIPToolsWidget::tr("starting");
    case 4:
        return CIPToolsWidget::tr("running");
    case 5:
        return CIPToolsWidget::tr("failed");
    case 6:
        return CIPToolsWidget::tr("done");
    default:
        return CIPToolsWidget::tr("not available");
    }
}

}  // namespace

CIPToolsWidget::CIPToolsWidget(const QString& iface, int mode, bool flag, QWidget* parent)
    : CWidget(parent)
    , m_iface(iface)
    , m_mode(mode)
    , m_flag(flag)
{
    setWindowTitle(title());
    setFont(CWidgetStyle::getFont(-1));
    setBackgroundColor(Qt::white);
    setBorderColor(Qt::black);
    setBorderWidth(1);
    resize(659, 420);

    m_target = new QLineEdit(QStringLiteral("127.0.0.1"), this);
    m_target->setMaxLength(63);
    m_count = new QSpinBox(this);
    m_count->setRange(1, 1000);
    m_count->setValue(4);
    m_start = new QPushButton(tr("Start"), this);
    m_reports = new QListWidget(this);
    connect(m_start, &QPushButton::clicked, this, &CIPToolsWidget::slotStartStop);

    auto* form = new QHBoxLayout();
    form->addWidget(new QLabel(tr("Ping"), this));
    form->addWidget(m_target, 1);
    form->addWidget(new QLabel(tr("Count"), this));
    form->addWidget(m_count);
    form->addWidget(m_start);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(8, 38, 8, 8);
    page->addLayout(form);
    page->addWidget(m_reports, 1);
}

CIPToolsWidget::~CIPToolsWidget()
{
    if (m_running)
        stopPing(QString());
}

bool CIPToolsWidget::initialize()
{
    return true;
}

QString CIPToolsWidget::title() const
{
    return tr("IP Tools") + QString::fromUtf8(" \u2013 ") + m_iface;
}

void CIPToolsWidget::setAgentEndpoint(const QString& endpoint)
{
    agentEndpoint() = endpoint;
}

void CIPToolsWidget::slotStartStop()
{
    if (m_running)
        stopPing(tr("stopped"));
    else
        startPing();
}

void CIPToolsWidget::startPing()
{
    const QByteArray host = m_target->text().trimmed().toUtf8();
    if (host.isEmpty() || host.size() >= int(sizeof(stIPC_PING_setup::dst_host))) {
        m_reports->addItem(tr("Ping: give a target of 1 to 63 characters"));
        return;
    }
    std::string why;
    sockaddr_in agent{}, local{};
    if (!iptools::parseEndpoint(agentEndpoint().toStdString(), &agent, &why) ||
        !iptools::parseEndpoint("127.0.0.1:0", &local, &why)) {
        m_reports->addItem(tr("Ping: no agent address: %1").arg(QString::fromStdString(why)));
        return;
    }
    auto session = std::make_unique<iptools::Session>();
    if (!session->open(local, agent, &why)) {
        m_reports->addItem(tr("Ping: %1").arg(QString::fromStdString(why)));
        return;
    }
    stIPC_PING_setup s;
    std::memset(&s, 0, sizeof s);
    s.switch_on = 1;
    std::memcpy(s.dst_host, host.constData(), size_t(host.size()));
    s.ping_number = m_count->value();
    s.ping_speed = 1;
    s.ping_length = 64;
    s.ping_timeout = 1000;
    if (!session->send(eIPC_cmd_PING, kPingPort, &s, sizeof s, &why)) {
        m_reports->addItem(tr("Ping: %1").arg(QString::fromStdString(why)));
        return;
    }
    m_session = std::move(session);
    m_notifier = new QSocketNotifier(m_session->fd(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CIPToolsWidget::slotReadable);
    m_running = true;
    m_start->setText(tr("Stop"));
    m_reports->clear();
    m_reports->addItem(tr("Ping %1, %2 requests").arg(QString::fromUtf8(host)).arg(s.ping_number));
}

void CIPToolsWidget::stopPing(const QString& why)
{
    if (m_session) {
        stIPC_PING_setup s;
        std::memset(&s, 0, sizeof s);  // switch off: the agent stops the job
        std::string error;
        m_session->send(eIPC_cmd_PING, kPingPort, &s, sizeof s, &error);
    }
    if (!why.isEmpty())
        m_reports->addItem(why);
    finish();
}

void CIPToolsWidget::finish()
{
    delete m_notifier;
    m_notifier = nullptr;
    m_session.reset();
    m_running = false;
    m_start->setText(tr("Start"));
}

void CIPToolsWidget::slotReadable()
{
    while (m_session) {
        std::optional<iptools::Report> report = m_session->receive(0);
        if (!report)
            return;
        if (report->type != eIPC_rpt_PING_result || report->payload.size() < sizeof(stIPC_PING_result))
            continue;
        stIPC_PING_result r;
        std::memcpy(&r, report->payload.data(), sizeof r);
        m_reports->addItem(tr("%1: sent %2, received %3, lost %4, rtt %5/%6/%7 ms")
                               .arg(stepText(r.overall_step))
                               .arg(r.pkt_sent)
                               .arg(r.pkt_recv)
                               .arg(r.pkt_miss)
                               .arg(r.rtp_min / 1000.0, 0, 'f', 1)
                               .arg(r.rtp_avg / 1000.0, 0, 'f', 1)
                               .arg(r.rtp_max / 1000.0, 0, 'f', 1));
        m_reports->scrollToBottom();
        if (!stillRunning(r.overall_step))
            finish();
    }
}

void CIPToolsWidget::paintEvent(QPaintEvent* event)
{
    CWidget::paintEvent(event);
    QPainter p(this);
    const QRect bar(1, 1, width() - 2, 30);
    p.fillRect(bar, CWidgetStyle::getColor(NameCellColor));
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    p.setPen(Qt::black);
    p.drawText(bar.adjusted(8, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter, title());
}
