#include "qtcustombutton.h"
#include "qtmainframeright.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <map>
#include <memory>

namespace {

const QByteArray kRetrain = "{'_':'SET-KEY-ID','-90'}";

// A stand-in main window: the socket is its child before the column is built,
// connected to a chassis end on loopback.
struct ColumnFixture {
    QTcpServer server;
    QWidget window;
    QTcpSocket* sock = nullptr;
    QTcpSocket* peer = nullptr;
    std::unique_ptr<QtMainFrameRight> column;

    bool connect()
    {
        if (!server.listen(QHostAddress::LocalHost, 0))
            return false;
        sock = new QTcpSocket(&window);
        sock->connectToHost(QHostAddress::LocalHost, server.serverPort());
        if (!sock->waitForConnected(3000) || !server.waitForNewConnection(3000))
            return false;
        peer = server.nextPendingConnection();
        return peer != nullptr;
    }
    void build() { column.reset(new QtMainFrameRight(&window)); }
    QtCustomButton* button(const char* name) { return column->findChild<QtCustomButton*>(name); }

    // Everything the chassis end received within the wait, once at least
    // `want` bytes are there (or the wait ran out).
    QByteArray received(int want, int timeoutMs = 10000)
    {
        QByteArray got;
        (void)QTest::qWaitFor([&] {
            got += peer->readAll();
            return got.size() >= want;
        }, timeoutMs);
        return got;
    }
};

// name -> (y, shown) for the buttons of the column.
std::map<std::string, std::pair<int, bool>> layout(QtMainFrameRight* column)
{
    std::map<std::string, std::pair<int, bool>> out;
    for (QtCustomButton* b : column->findChildren<QtCustomButton*>()) {
        if (b->isHidden())
            continue;
        EXPECT_EQ(b->geometry().x(), 12);
        EXPECT_EQ(b->size(), QSize(119, 35));
        out[b->objectName().toStdString()] = {b->y(), true};
    }
    return out;
}

using Layout = std::map<std::string, std::pair<int, bool>>;

TEST(ActionColumn, LayoutPerModeAndFlags)
{
    QWidget window;
    QtMainFrameRight column(&window);
    EXPECT_EQ(column.geometry(), QRect(660, 60, 140, 400));
    EXPECT_EQ(column.tcp_sock, nullptr);

    struct Step {
        const char* name;
        std::function<void()> act;
        _Current_Mode mode;
        Layout shown;
    } steps[] = {
        {"start", [] {}, eCurrent_Normal, {{"Retrain", {10, true}}, {"Reset", {90, true}}, {"ATM", {135, true}}}},
        {"ATM flag again", [&] { column.showATMButton(1); }, eCurrent_Normal,
         {{"Retrain", {10, true}}, {"Reset", {90, true}}, {"ATM", {135, true}}}},
        {"EFM instead of ATM", [&] { column.showATMButton(0); column.showEFMButton(1); }, eCurrent_Normal,
         {{"Retrain", {10, true}}, {"Reset", {90, true}}, {"IP Tools", {135, true}}, {"EFM OAM", {180, true}}}},
        {"both flags, relayout", [&] { column.showATMButton(1); column.slotNormal(); }, eCurrent_Normal,
         {{"Retrain", {10, true}}, {"Reset", {90, true}}, {"ATM", {135, true}}}},
        {"neither", [&] { column.showATMButton(0); column.showEFMButton(0); }, eCurrent_Normal,
         {{"Retrain", {10, true}}, {"Reset", {90, true}}}},
        {"ATM page", [&] { column.slotAtm(); }, eCurrent_ATM, {{"StartTx", {10, true}}}},
        {"flag in ATM mode", [&] { column.showEFMButton(1); }, eCurrent_ATM,
         {{"StartTx", {10, true}}, {"IP Tools", {135, true}}, {"EFM OAM", {180, true}}}},
        {"loopback from ATM", [&] { column.slotLoopbackBtn(); }, eCurrent_Normal,
         {{"Retrain", {10, true}}, {"Reset", {90, true}}, {"IP Tools", {135, true}}, {"EFM OAM", {180, true}}}},
        {"engine ready changes nothing", [&] { column.slotEnginReady(); }, eCurrent_Normal,
         {{"Retrain", {10, true}}, {"Reset", {90, true}}, {"IP Tools", {135, true}}, {"EFM OAM", {180, true}}}},
        {"loopback menu", [&] { column.slotLoopbackBtn(); }, eCurrent_Loopback,
         {{"Loop STU-C", {10, true}}, {"Loop STU-R", {55, true}}, {"Loop Down", {100, true}}}},
    };
    for (Step& s : steps) {
        s.act();
        EXPECT_EQ(column.mode(), s.mode) << s.name;
        EXPECT_EQ(layout(&column), s.shown) << s.name;
    }
    // Placed while hidden, ready for the flags.
    column.slotNormal();
    EXPECT_EQ(column.findChild<QtCustomButton*>("Loopback")->y(), 90);
    EXPECT_EQ(column.findChild<QtCustomButton*>("EFM OAM")->y(), 180);
}

TEST(ActionColumn, RetrainWritesItsKeyAfterTheReceivers)
{
    ColumnFixture f;
    ASSERT_TRUE(f.connect());
    f.build();
    ASSERT_EQ(f.column->tcp_sock, f.sock);

    std::vector<qint64> queuedAtSignal;
    QObject::connect(f.column.get(), &QtMainFrameRight::sigRetrain,
                     [&] { queuedAtSignal.push_back(f.sock->bytesToWrite()); });
    QTest::mouseClick(f.button("Retrain"), Qt::LeftButton);
    EXPECT_EQ(f.received(24), kRetrain);
    ASSERT_EQ(queuedAtSignal.size(), 1u);
    EXPECT_EQ(queuedAtSignal[0], 0);

    QTest::mouseClick(f.button("Retrain"), Qt::LeftButton);
    QTest::mouseClick(f.button("Retrain"), Qt::LeftButton);
    EXPECT_EQ(f.received(48), kRetrain + kRetrain);
}

TEST(ActionColumn, OnlyKeyedButtonsWrite)
{
    ColumnFixture f;
    ASSERT_TRUE(f.connect());
    f.build();
    f.column->showEFMButton(1);
    for (const char* name : {"Reset", "ATM", "IP Tools", "EFM OAM", "StartTx"})
        QTest::mouseClick(f.button(name), Qt::LeftButton);
    QWidget ipTools;
    ipTools.setObjectName("IP Tools");
    f.column->slotKeypadClicked(&ipTools);
    QWidget hash;
    hash.setObjectName("#");
    f.column->slotKeypadClicked(&hash);
    // Nothing before the "#" message, and exactly its 23 bytes.
    const QByteArray got = f.received(23);
    EXPECT_EQ(got, QByteArray("{'_':'SET-KEY-ID','35'}"));
    EXPECT_EQ(got.size(), 23);
}

TEST(ActionColumn, KeyTable)
{
    struct Case {
        const char* name;
        const char* message;
    } cases[] = {
        {"Up", "{'_':'SET-KEY-ID','-126'}"}, {"Enter", "{'_':'SET-KEY-ID','13'}"},
        {"0", "{'_':'SET-KEY-ID','48'}"},     {"F", "{'_':'SET-KEY-ID','70'}"},
        {"Loop Down", "{'_':'SET-KEY-ID','-95'}"}, {"retrain", ""}, {"StartTx", ""}, {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QtMainFrameRight::keyMessage(c.name), QByteArray(c.message)) << c.name;
}

QStringList gLog;
void recordLog(QtMsgType, const QMessageLogContext&, const QString& msg)
{
    gLog << msg;
}

TEST(ActionColumn, WriteWithoutAConnectionIsLogged)
{
    QWidget window;
    new QTcpSocket(&window);  // never connected
    QtMainFrameRight column(&window);
    QWidget orphanWindow;
    QtMainFrameRight noSocket(&orphanWindow);

    gLog.clear();
    QtMessageHandler old = qInstallMessageHandler(recordLog);
    column.slotKeypadClicked(column.findChild<QtCustomButton*>("Retrain"));
    noSocket.slotKeypadClicked(noSocket.findChild<QtCustomButton*>("Retrain"));
    qInstallMessageHandler(old);
    EXPECT_EQ(gLog.filter("tcp_sock send len :").size(), 2) << gLog.join("\n").toStdString();
    for (const QString& line : gLog.filter("tcp_sock send len :"))
        EXPECT_TRUE(line.endsWith("-1")) << line.toStdString();
    EXPECT_EQ(gLog.filter("object name:").size(), 2);
}

}  // namespace
