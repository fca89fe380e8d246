/*
 * Builds the about box from fixed texts, the application's icon and the version the build passes
 * in as two macros, without which compilation stops. The version line is made in two steps: the
 * macros become variants, an empty one an invalid variant, and a fallback then replaces whatever
 * is not text. The links are handed to the desktop's own URL handler.
 */
#include <app/shell/AboutView.hpp>

#include <app/platform/Icons.hpp>
#include <app/ui/ThemedWidgets.hpp>

#include <QDesktopServices>
#include <QEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#ifndef ORRINDEL_VERSION
#error "ORRINDEL_VERSION must be defined by the build"
#endif
#ifndef ORRINDEL_BUILD_NUMBER
#error "ORRINDEL_BUILD_NUMBER must be defined by the build"
#endif

namespace orrindel {

namespace {

// A web link: the accent colour and a pointing hand from the style, the
// underline while the pointer is over it.
class LinkButton final : public QPushButton {
public:
    LinkButton(const QString& title, QWidget* parent) : QPushButton(title, parent) {
        setProperty("buttonStyle", QStringLiteral("weblink"));
        setProperty("textStyle", QStringLiteral("callout"));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void enterEvent(QEnterEvent* event) override {
        // The base handler still runs after the change, so the button's normal hover handling is
        // kept.
        setUnderline(true);
        QPushButton::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override {
        setUnderline(false);
        QPushButton::leaveEvent(event);
    }

private:
    // The widget's font can only be read in place, so a copy is changed and set again; its family
    // and size stay as they were.
    void setUnderline(bool on) {
        QFont underlined = font();
        underlined.setUnderline(on);
        setFont(underlined);
    }
};

}  // namespace

const QUrl AboutView::websiteURL(QStringLiteral("https://tamberlay.app/orrindel"));
const QUrl AboutView::helpURL(QStringLiteral("https://tamberlay.app/orrindel/help"));

// Only a variant that really holds a string counts, so a number falls back too. "2.3" with an
// invalid build number gives "Version 2.3 (1)".
QString aboutVersionText(const QVariant& shortVersion, const QVariant& buildNumber) {
    const auto text = [](const QVariant& value, const QString& fallback) {
        return value.typeId() == QMetaType::QString ? value.toString() : fallback;
    };
    // Both values go into one arg() call, which replaces them in a single pass: a "%2" inside the
    // version text would not be expanded.
    return QStringLiteral("Version %1 (%2)")
        .arg(text(shortVersion, QStringLiteral("1.0")), text(buildNumber, QStringLiteral("1")));
}

QString buildVersionText() {
    // A macro defined as an empty string becomes an invalid variant, which selects the fallback
    // instead of leaving a blank in the line.
    const auto defined = [](const char* value) { return *value ? QVariant(QString::fromUtf8(value)) : QVariant(); };
    return aboutVersionText(defined(ORRINDEL_VERSION), defined(ORRINDEL_BUILD_NUMBER));
}

AboutView::AboutView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("aboutView"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedWidth(fixedWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    const QIcon appIcon = applicationIcon();
    // Without an icon no label is added at all, so the text lines start at the left edge with no
    // gap before them.
    if (!appIcon.isNull()) {
        auto* icon = new QLabel(this);
        icon->setPixmap(appIcon.pixmap(64, 64));
        header->addWidget(icon);
    }
    auto* lines = new QVBoxLayout;
    lines->setSpacing(3);
    lines->addWidget(styledLabel(QStringLiteral("Orrindel"), QStringLiteral("primary"), QStringLiteral("title2"), this));
    auto* version = styledLabel(buildVersionText(), QStringLiteral("muted"), QStringLiteral("callout"), this);
    version->setObjectName(QStringLiteral("versionLabel"));
    lines->addWidget(version);
    lines->addWidget(styledLabel(QStringLiteral("© 2026 Tamberlay. All rights reserved."), QStringLiteral("faint"),
                                 QStringLiteral("caption"), this));
    header->addLayout(lines);
    header->addStretch(1);
    column->addLayout(header);

    auto* divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("aboutDivider"));
    divider->setFrameShape(QFrame::NoFrame);
    column->addWidget(divider);

    auto* links = new QHBoxLayout;
    links->setSpacing(16);
    const std::pair<QString, QUrl> targets[] = {{QStringLiteral("Website"), websiteURL},
                                                {QStringLiteral("Help"), helpURL}};
    // One button per entry, so a further link needs only a further pair. The object name comes
    // from the title: "Website" gives "websiteLink".
    for (const auto& [title, url] : targets) {
        auto* link = new LinkButton(title, this);
        link->setObjectName(title.toLower() + QStringLiteral("Link"));
        // The address is captured by value because the array is gone once the constructor returns.
        connect(link, &QPushButton::clicked, this, [url] { QDesktopServices::openUrl(url); });
        links->addWidget(link);
    }
    links->addStretch(1);
    column->addLayout(links);
}

}  // namespace orrindel
