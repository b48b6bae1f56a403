/*
 * Shows a local manual in a web view and checks addresses against the manual's directory. The
 * constructor resolves that directory once and gives it to both the network manager and the link
 * handler, and both ask insideManual. A clicked link is therefore tested by the handler and again
 * by the manager when it loads.
 */
#include "helpbrowser.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>

namespace {

// Serves the manual's own files and refuses everything else: a refused
// request becomes a request for no URL, which fails at once without any
// network traffic.
class ManualAccess : public QNetworkAccessManager {
public:
    ManualAccess(const QString& root, QObject* parent) : QNetworkAccessManager(parent), m_root(root) {}

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override
    {
        // Only GET passes; other operations are refused even for files inside the manual.
        if (op == GetOperation && HelpBrowser::insideManual(m_root, request.url()))
            return QNetworkAccessManager::createRequest(op, request, data);
        qDebug() << "help: refused" << request.url().toString();
        // The web view expects a reply object, so a refusal is a request that fails, not a null
        // pointer.
        return QNetworkAccessManager::createRequest(op, QNetworkRequest(QUrl()), data);
    }

private:
    QString m_root;
};

}  // namespace

const QString HelpBrowser::kTitle = QStringLiteral("Help");

bool HelpBrowser::insideManual(const QString& root, const QUrl& url)
{
    if (root.isEmpty() || !url.isLocalFile())
        return false;
    // Resolves symbolic links and "..", and gives an empty string for a missing file. The slash
    // added to root keeps siblings out: with root "/a/help", "/a/help2/x.html" does not match.
    const QString path = QFileInfo(url.toLocalFile()).canonicalFilePath();
    return !path.isEmpty() && path.startsWith(root + QLatin1Char('/'));
}

HelpBrowser::HelpBrowser(const QString& strUrl, QWidget* parent) : QWidget(parent, Qt::FramelessWindowHint)
{
    // The window deletes itself when closed, so it must be created with new and not used
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose, true);
    setAttribute(Qt::WA_GroupLeader, true);

    webView = new QWebView;
    // A bare path without "file:" is not a local URL; root then stays empty and the first page is
    // refused too.
    const QUrl url(strUrl);
    // The manual's directory, resolved once: every request must stay in it.
    const QString root =
        url.isLocalFile() ? QFileInfo(url.toLocalFile()).absoluteDir().canonicalPath() : QString();
    QWebPage* page = webView->page();
    // Set before the first load, since Qt does not support changing the manager of a page that has
    // already used it.
    page->setNetworkAccessManager(new ManualAccess(root, page));
    page->setLinkDelegationPolicy(QWebPage::DelegateAllLinks);
    QWebSettings* settings = page->settings();
    settings->setAttribute(QWebSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebSettings::JavaEnabled, false);
    settings->setAttribute(QWebSettings::PluginsEnabled, false);
    settings->setAttribute(QWebSettings::DnsPrefetchEnabled, false);
    settings->setAttribute(QWebSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebSettings::HyperlinkAuditingEnabled, false);
    settings->setAttribute(QWebSettings::OfflineStorageDatabaseEnabled, false);
    settings->setAttribute(QWebSettings::OfflineWebApplicationCacheEnabled, false);
    settings->setAttribute(QWebSettings::LocalStorageEnabled, false);
    connect(page, &QWebPage::linkClicked, webView, [this, root](const QUrl& target) {
        if (insideManual(root, target))
            webView->load(target);
        else
            qDebug() << "help: link not followed" << target.toString();
    });

    QVBoxLayout* layout = new QVBoxLayout;
    layout->addWidget(webView, 0, Qt::Alignment());
    setLayout(layout);

    webView->load(url);
    webView->show();
}

HelpBrowser::~HelpBrowser() = default;
