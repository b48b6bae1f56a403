// The help window: a frameless top-level window showing the module's user
// manual, one HTML document with its pages, in an embedded web view.
//
// The manual is local content: scripts, plugins and the network are off.
// Every request the view makes is served only when it is a file: URL inside
// the directory of the document the window was opened on; links are
// followed only to documents inside it.
#pragma once

#include <QString>
#include <QWidget>

class QWebView;

class HelpBrowser : public QWidget {
    Q_OBJECT
public:
    // The window's title on the page stack.
    static const QString kTitle;  // "Help"

    HelpBrowser(const QString& strUrl, QWidget* parent = nullptr);
    ~HelpBrowser() override;

    QWebView* view() const { return webView; }

    // Whether the window lets the view have url: a file: URL naming an
    // existing file inside root (a canonical directory).
    static bool insideManual(const QString& root, const QUrl& url);

private:
    QWebView* webView;
};
