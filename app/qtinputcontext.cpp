#include "qtinputcontext.h"

#include "qtsoftkeybroad.h"

#include <QApplication>
#include <QDebug>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QtPlugin>
#include <private/qguiapplication_p.h>
#include <qpa/qplatforminputcontextplugin_p.h>
#include <qpa/qplatformintegration.h>

namespace {
const char kModule[] = "dslpanel";
}

// The plug-in through which the platform creates our context.
class DslpanelInputContextPlugin : public QPlatformInputContextPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QPlatformInputContextFactoryInterface_iid FILE "qtinputcontext.json")
public:
    QPlatformInputContext* create(const QString& key, const QStringList&) override
    {
        if (key.compare(QLatin1String(kModule), Qt::CaseInsensitive) == 0)
            return new QtInputContext;
        return nullptr;
    }
};

Q_IMPORT_PLUGIN(DslpanelInputContextPlugin)

QtInputContext::QtInputContext(QObject* parent)
{
    setParent(parent);
}

QtInputContext::~QtInputContext()
{
    delete m_pSoftKBD.data();
    m_pSoftKBD = nullptr;
    qDebug() << "~QtInputContext";
}

void QtInputContext::selectModule()
{
    qputenv("QT_IM_MODULE", kModule);
}

QtInputContext* QtInputContext::instance()
{
    QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
    return integration ? qobject_cast<QtInputContext*>(integration->inputContext()) : nullptr;
}

QtInputContext* QtInputContext::attachKeyboard()
{
    QtInputContext* context = instance();
    if (!context) {
        qDebug() << "input context: the platform did not load" << kModule << "- no on-screen keyboard";
        return nullptr;
    }
    if (!context->keyboard())
        context->setKeyboard(new QtSoftKeybroad(context));
    return context;
}

void QtInputContext::setKeyboard(QtSoftKeybroad* keyboard)
{
    if (m_pSoftKBD && m_pSoftKBD != keyboard)
        delete m_pSoftKBD.data();
    m_pSoftKBD = keyboard;
    if (keyboard)
        connect(qApp, &QCoreApplication::aboutToQuit, keyboard, &QObject::deleteLater);
}

void QtInputContext::showInputPanel()
{
    QEvent request(QEvent::RequestSoftwareInputPanel);
    filterEvent(&request);
}

bool QtInputContext::filterEvent(const QEvent* event)
{
    QWidget* focus = QApplication::focusWidget();
    if (event->type() != QEvent::RequestSoftwareInputPanel)
        return false;
    QtSoftKeybroad* kbd = m_pSoftKBD;
    if (!kbd || !focus || focus == kbd || kbd->isAncestorOf(focus))
        return false;

    if (focus->inherits("QLineEdit"))
        kbd->setInputText(static_cast<QLineEdit*>(focus)->text());
    else if (focus->inherits("QTextEdit"))
        kbd->setInputText(static_cast<QTextEdit*>(focus)->toPlainText());
    else if (focus->inherits("QPlainTextEdit"))
        kbd->setInputText(static_cast<QPlainTextEdit*>(focus)->toPlainText());
    else
        return false;

    kbd->setTitle(focus->objectName());
    kbd->saveFocusWidget(focus);
    kbd->saveOldActiveWidget(QApplication::activeWindow());
    QApplication::setActiveWindow(kbd);
    kbd->exec();
    return true;
}

#include "qtinputcontext.moc"
