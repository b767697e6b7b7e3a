#pragma once

// The program's about panel: name, version, copyright and the credits and
// licences as rich text.
//
//     auto *panel = new LKAboutPanel(version, copyright, credits, baseUrl, opener);
//     panel->show();
//
// The text is shown in a QTextBrowser that never follows a link itself: a
// clicked link goes to the opener (the default browser or mail program)
// and the panel keeps showing the credits.
//
// Threads: main thread only.

#include <QUrl>
#include <QWidget>

#include <functional>

class QLabel;
class QTextBrowser;

namespace lk {

class LKAboutPanel : public QWidget
{
    Q_OBJECT

public:
    LKAboutPanel(const QString &version, const QString &copyright, const QString &creditsHtml,
                 const QUrl &baseUrl, std::function<bool(const QUrl &)> openUrl, QWidget *parent = nullptr);

    QLabel *versionTextField() const { return m_version; }
    QTextBrowser *creditsView() const { return m_credits; }

    // The credits and licences HTML of the program's resources, the
    // licences appended; empty when neither exists.
    static QString creditsHtmlFromResources();

private:
    QLabel *m_version = nullptr;
    QLabel *m_copyright = nullptr;
    QTextBrowser *m_credits = nullptr;
};

} // namespace lk
