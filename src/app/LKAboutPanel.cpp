#include "app/LKAboutPanel.h"

#include <QFile>
#include <QLabel>
#include <QStringDecoder>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace lk {

namespace {

// A file that cannot be opened yields an empty string, so a missing resource simply drops out of
// the joined credits.
QString resourceText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // The encoding the file declares (a BOM or a meta charset), else UTF-8.
    QStringDecoder decoder = QStringDecoder::decoderForHtml(bytes);
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Utf8);
    return decoder(bytes);
}

} // namespace

QString LKAboutPanel::creditsHtmlFromResources()
{
    // Each file is decoded on its own before joining, so the two may use different encodings.
    return resourceText(QStringLiteral(":/about/Credits.html")) +
           resourceText(QStringLiteral(":/about/Licenses.html"));
}

LKAboutPanel::LKAboutPanel(const QString &version, const QString &copyright, const QString &creditsHtml,
                           const QUrl &baseUrl, std::function<bool(const QUrl &)> openUrl, QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("LKAboutWindow"));
    setWindowTitle(tr("About Larkspan"));
    auto *layout = new QVBoxLayout(this);
    auto *name = new QLabel(QStringLiteral("Larkspan"), this);
    QFont big = name->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    name->setFont(big);
    name->setAlignment(Qt::AlignHCenter);
    layout->addWidget(name);
    m_version = new QLabel(version, this);
    m_version->setObjectName(QStringLiteral("aboutPanelVersionTextField"));
    m_version->setAlignment(Qt::AlignHCenter);
    m_version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_version);
    m_credits = new QTextBrowser(this);
    m_credits->setObjectName(QStringLiteral("aboutPanelCreditsWebView"));
    // Links open outside; the panel itself never navigates.
    m_credits->setOpenLinks(false);
    m_credits->setOpenExternalLinks(false);
    // Set before the HTML so that relative references in it already have a base.
    if (baseUrl.isValid())
        m_credits->document()->setBaseUrl(baseUrl);
    m_credits->setHtml(creditsHtml);
    // The lambda holds its own copy of the callback, so whatever that captures must outlive the
    // panel. An empty callback or a URL still lacking a scheme makes the click do nothing; the
    // callback's result is ignored.
    connect(m_credits, &QTextBrowser::anchorClicked, this, [openUrl](const QUrl &url) {
        if (openUrl && url.isValid() && !url.isRelative())
            openUrl(url);
    });
    // Stretch 1 against the labels' 0 gives the credits the extra height when the window grows.
    layout->addWidget(m_credits, 1);
    m_copyright = new QLabel(copyright, this);
    m_copyright->setObjectName(QStringLiteral("aboutPanelCopyrightTextField"));
    m_copyright->setAlignment(Qt::AlignHCenter);
    m_copyright->setWordWrap(true);
    layout->addWidget(m_copyright);
    resize(420, 460);
}

} // namespace lk
