/*
 * Runs one ping at a time through a separate agent process and lists its progress as text. The
 * button takes the page from Idle to Opening, where the port setting has been sent; the agent's
 * answer leads to Pinging, where each running report starts the single deadline timer again. A
 * socket notifier drains the session and hands each report to the handler of the current phase.
 * While the page lives, a started run ends in finish(), which drops the session and returns to
 * Idle.
 */
#include "ciptoolswidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSocketNotifier>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <arpa/inet.h>
#include <net/if.h>

#include <cstring>

#include "cwidgetstyle.h"
#include "iptools_client.h"
#include "pingtrace_records.h"

namespace {

// Shared by all pages; startPing() parses it anew, so a change counts from the next start.
QString& agentEndpoint()
{
    static QString endpoint = QStringLiteral("127.0.0.1:6011");
    return endpoint;
}

// The ping this page sends: one request a second, each given a second.
constexpr int32_t kPingSpeed = 1;
constexpr int32_t kPingTimeoutMs = 1000;

// The agent's step of a measurement.
enum Step : int32_t {
    kStepUnknown = 0,
    kStepInvalidParam = 1,
    kStepNotAvailable = 2,
    kStepInit = 3,
    kStepInProgress = 4,
    kStepFail = 5,
    kStepPass = 6,
};

// Also shared by all pages. A deadline already running keeps the interval it was started with.
CIPToolsWidget::Bounds& pageBounds()
{
    static CIPToolsWidget::Bounds b;
    return b;
}

// The numbers of a ping that has sent, headed by word.
QString countsText(const QString& word, const stIPC_PING_result& r)
{
    // Dividing by 1000 gives the milliseconds shown: 1234 becomes 1.2.
    const QString rtt = QStringLiteral("%1/%2/%3")
                            .arg(r.rtp_min / 1000.0, 0, 'f', 1)
                            .arg(r.rtp_avg / 1000.0, 0, 'f', 1)
                            .arg(r.rtp_max / 1000.0, 0, 'f', 1);
    if (r.pkt_unreach > 0)
        return CIPToolsWidget::tr("%1: sent %2, received %3, lost %4, unreachable %5, rtt %6 ms")
            .arg(word)
            .arg(r.pkt_sent)
            .arg(r.pkt_recv)
            .arg(r.pkt_miss)
            .arg(r.pkt_unreach)
            .arg(rtt);
    return CIPToolsWidget::tr("%1: sent %2, received %3, lost %4, rtt %5 ms")
        .arg(word)
        .arg(r.pkt_sent)
        .arg(r.pkt_recv)
        .arg(r.pkt_miss)
        .arg(rtt);
}

// Nothing sent yet: the job still resolves its target or looks for the
// neighbour.
bool beforeFirstRequest(const stIPC_PING_result& r)
{
    // Both must be zero: a job whose clock has started counts as measuring even with no request
    // sent.
    return r.pkt_sent == 0 && r.test_time.time_start == 0;
}

bool isAddress(const QByteArray& host)
{
    in_addr a;
    return inet_pton(AF_INET, host.constData(), &a) == 1;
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
    // This limits characters, while startPing() checks UTF-8 bytes: 40 two-byte letters fit here
    // but make 80 bytes.
    m_target->setMaxLength(63);
    m_count = new QSpinBox(this);
    m_count->setRange(1, 1000);
    m_count->setValue(4);
    m_start = new QPushButton(tr("Start"), this);
    m_reports = new QListWidget(this);
    connect(m_start, &QPushButton::clicked, this, &CIPToolsWidget::slotStartStop);
    m_deadline = new QTimer(this);
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, &CIPToolsWidget::slotDeadline);

    auto* form = new QHBoxLayout();
    form->addWidget(new QLabel(tr("Ping"), this));
    form->addWidget(m_target, 1);
    form->addWidget(new QLabel(tr("Count"), this));
    form->addWidget(m_count);
    form->addWidget(m_start);
    auto* page = new QVBoxLayout(this);
    // The painted title bar ends at y = 30, so a top margin of 38 keeps the form clear of it.
    page->setContentsMargins(8, 38, 8, 8);
    page->addLayout(form);
    page->addWidget(m_reports, 1);
}

CIPToolsWidget::~CIPToolsWidget()
{
    // Only Pinging has a job to switch off. The empty reason adds no line to the list, which still
    // exists here because child widgets go later.
    if (m_phase == Phase::Pinging)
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

CIPToolsWidget::Bounds CIPToolsWidget::bounds()
{
    return pageBounds();
}

void CIPToolsWidget::setBounds(const Bounds& b)
{
    pageBounds() = b;
}

int CIPToolsWidget::deadlineMs() const
{
    // The full interval of the last start, not the time left.
    return m_phase == Phase::Idle ? 0 : m_deadline->interval();
}

void CIPToolsWidget::slotStartStop()
{
    // While Opening no ping has been sent, so ending the run locally is enough; a running ping
    // must also be switched off at the agent.
    if (m_phase == Phase::Pinging)
        stopPing(tr("stopped"));
    else if (m_phase == Phase::Opening)
        finish(tr("stopped"));
    else
        startPing();
}

void CIPToolsWidget::startPing()
{
    const QByteArray host = m_target->text().trimmed().toUtf8();
    // The size is in bytes and must stay below the field's size, which leaves room for the closing
    // zero.
    if (host.isEmpty() || host.size() >= int(sizeof(stIPC_PING_setup::dst_host))) {
        m_reports->addItem(tr("Ping: give a target of 1 to 63 characters"));
        return;
    }
    std::string why;
    stIPC_NETPORT_setting port;
    if (!iptools::netportSetting(m_iface.toStdString(), 0, false, &port, &why)) {
        m_reports->addItem(tr("Ping: interface %1: %2").arg(m_iface, QString::fromStdString(why)));
        return;
    }
    // Session and addresses stay local until both steps below succeed, so a failed start leaves
    // the page Idle with its earlier reports still listed.
    sockaddr_in agent{}, local{};
    if (!iptools::parseEndpoint(agentEndpoint().toStdString(), &agent, &why) ||
        !iptools::parseEndpoint("127.0.0.1:0", &local, &why)) {
        m_reports->addItem(tr("Ping: no agent address: %1").arg(QString::fromStdString(why)));
        return;
    }
    auto session = std::make_unique<iptools::Session>();
    if (!session->open(local, agent, &why) ||
        !session->send(eIPC_cmd_NETPORT_open, kPort, &port, sizeof port, &why)) {
        m_reports->addItem(tr("Ping: %1").arg(QString::fromStdString(why)));
        return;
    }
    // From here the run has begun. The notifier watches the session's descriptor, so finish() has
    // to silence it before dropping the session.
    m_session = std::move(session);
    m_notifier = new QSocketNotifier(m_session->fd(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CIPToolsWidget::slotReadable);
    // Host and count are copied because the fields stay editable while the agent's answer is
    // awaited.
    m_host = host;
    m_requests = m_count->value();
    m_phase = Phase::Opening;
    m_deadline->start(bounds().openAnswerMs);
    m_start->setText(tr("Stop"));
    m_reports->clear();
    m_reports->addItem(tr("Ping %1, %2 requests").arg(QString::fromUtf8(host)).arg(m_requests));
}

void CIPToolsWidget::onPortAnswer(int type)
{
    if (type == eIPC_rpt_NETPORT_closed) {
        finish(tr("netagent did not open port %1 on %2").arg(kPort).arg(m_iface));
        return;
    }
    // The agent registers a port whatever its device; on the unit the page
    // shares the agent's network, so it can tell a missing interface itself.
    if (if_nametoindex(m_iface.toLocal8Bit().constData()) == 0) {
        finish(tr("Interface %1 does not exist").arg(m_iface));
        return;
    }
    sendPing();
}

void CIPToolsWidget::sendPing()
{
    stIPC_PING_setup s;
    // Zeroing first also ends dst_host with a zero, since the copy below brings only the
    // characters of the name.
    std::memset(&s, 0, sizeof s);
    s.switch_on = 1;
    std::memcpy(s.dst_host, m_host.constData(), size_t(m_host.size()));
    s.ping_number = m_requests;
    s.ping_speed = kPingSpeed;
    s.ping_length = 64;
    s.ping_timeout = kPingTimeoutMs;
    std::string why;
    if (!m_session->send(eIPC_cmd_PING, kPort, &s, sizeof s, &why)) {
        finish(tr("Ping: %1").arg(QString::fromStdString(why)));
        return;
    }
    m_phase = Phase::Pinging;
    // The job's first report comes as it starts, once the agent has stopped
    // an older job of the port.
    m_deadline->start(bounds().olderJobMs + bounds().silenceMs);
}

void CIPToolsWidget::stopPing(const QString& why)
{
    if (m_session) {
        stIPC_PING_setup s;
        std::memset(&s, 0, sizeof s);  // switch off: the agent stops the job
        std::string error;
        // The result is ignored: the run ends here whether or not the agent can be told.
        m_session->send(eIPC_cmd_PING, kPort, &s, sizeof s, &error);
    }
    finish(why);
}

void CIPToolsWidget::finish(const QString& why)
{
    if (!why.isEmpty()) {
        m_reports->addItem(why);
        m_reports->scrollToBottom();
    }
    m_deadline->stop();
    if (m_notifier) {
        // finish() may run inside the notifier's own signal.
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    // Comes after the notifier is disabled, so that it never watches a closed descriptor. It also
    // ends the loop in slotReadable() when a report led here.
    m_session.reset();
    m_phase = Phase::Idle;
    m_start->setText(tr("Start"));
}

void CIPToolsWidget::slotDeadline()
{
    if (m_phase == Phase::Pinging)
        stopPing(tr("No answer from netagent"));
    else if (m_phase == Phase::Opening)
        finish(tr("No answer from netagent"));
}

void CIPToolsWidget::onPingReport(const std::vector<uint8_t>& payload)
{
    // A short report is dropped without restarting the deadline; bytes beyond the struct are
    // ignored.
    if (payload.size() < sizeof(stIPC_PING_result))
        return;
    stIPC_PING_result r;
    // Copied out because the byte buffer need not be aligned for the struct.
    std::memcpy(&r, payload.data(), sizeof r);
    const QString host = QString::fromUtf8(m_host);
    // Every report of a running job says so; any other step is its end.
    if (r.overall_step == kStepInProgress) {
        const Bounds b = bounds();
        // A name counts as resolving until the first report that carries an address. A target
        // typed as an address never does, even if its address field is still zero.
        const bool resolving = beforeFirstRequest(r) && r.dst_addr4.s_addr == 0 && !isAddress(m_host);
        if (resolving)
            m_reports->addItem(tr("running: resolving %1").arg(host));
        else
            m_reports->addItem(countsText(tr("running"), r));
        m_reports->scrollToBottom();
        // The job is silent while it resolves the target and looks for the
        // neighbour; once it measures, it reports every second.
        int bound = b.silenceMs;
        // The allowances add up. If silence were 2000, neighbour 3000 and resolve 5000 ms, a name
        // being resolved would get 10000, a known address 5000 and a measuring job 2000.
        if (beforeFirstRequest(r))
            bound += b.neighbourMs + (resolving ? b.resolveMs : 0);
        m_deadline->start(bound);
        return;
    }
    QString text;
    // The order matters: a failed lookup has sent nothing either, so testing pkt_sent first would
    // hide the real cause. The cases with nothing sent come before those that print counts, as
    // they have no numbers worth showing.
    if (r.dns_fail)
        text = tr("failed: cannot resolve %1").arg(host);
    else if (r.overall_step == kStepInvalidParam)
        text = tr("failed: netagent refused the ping settings");
    else if (r.overall_step == kStepNotAvailable)
        text = tr("failed: ping is not available on %1").arg(m_iface);
    else if (r.pkt_sent == 0 && r.overall_step == kStepFail)
        text = tr("failed: netagent could not start the ping on %1").arg(m_iface);
    else if (r.pkt_sent == 0)
        text = tr("stopped before the first request");
    else if (r.overall_step == kStepPass)
        text = countsText(tr("done"), r);
    else if (r.overall_step == kStepFail)
        text = countsText(tr("failed"), r);
    else
        text = countsText(tr("ended"), r);
    finish(text);
}

void CIPToolsWidget::slotReadable()
{
    // The session is tested on each pass because a handler may have ended the run. Reports for
    // other ports, or of a type the phase does not expect, are read and dropped; a ping result
    // during Opening is one such case.
    while (m_session) {
        std::optional<iptools::Report> report = m_session->receive(0);
        if (!report)
            return;
        if (report->port != kPort)
            continue;
        if (m_phase == Phase::Opening &&
            (report->type == eIPC_rpt_NETPORT_opened || report->type == eIPC_rpt_NETPORT_closed))
            onPortAnswer(report->type);
        else if (m_phase == Phase::Pinging && report->type == eIPC_rpt_PING_result)
            onPingReport(report->payload);
    }
}

void CIPToolsWidget::paintEvent(QPaintEvent* event)
{
    // The base goes first, since its background fill would cover the bar. The bar starts one pixel
    // in to leave the border visible.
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
