/*
 * Shows a symbol above a short text, centred in the available space. The constructor starts with
 * the text for no vaults and colours the view once; after that, setHasVaults() changes only the
 * text and a theme change only the colours.
 */
#include <app/main-window/EmptyDetailView.hpp>

#include <app/platform/Icons.hpp>
#include <app/platform/PlainText.hpp>
#include <app/ui/ThemeManager.hpp>
#include <app/ui/ThemeStyle.hpp>

#include <QLabel>
#include <QVBoxLayout>

namespace orrindel {

namespace {

constexpr int symbolSize = 40;

}  // namespace

EmptyDetailView::EmptyDetailView(ThemeManager& theme, QWidget* parent)
    : QWidget(parent), theme_(theme), symbol_(new QLabel), text_(new QLabel) {
    setObjectName(QStringLiteral("emptyDetail"));
    // A QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    symbol_->setAlignment(Qt::AlignCenter);
    text_->setObjectName(QStringLiteral("emptyDetailText"));
    text_->setAlignment(Qt::AlignCenter);
    text_->setWordWrap(true);
    setPlainText(*text_, noVaultText);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    // The equal stretches above and below keep the pair in the vertical middle.
    layout->addStretch(1);
    layout->addWidget(symbol_);
    layout->addWidget(text_);
    layout->addStretch(1);

    connect(&theme_, &ThemeManager::currentChanged, this, &EmptyDetailView::applyTheme);
    applyTheme();
}

void EmptyDetailView::setHasVaults(bool hasVaults) { setPlainText(*text_, hasVaults ? hintText : noVaultText); }

void EmptyDetailView::applyTheme() {
    const Palette& palette = theme_.palette();
    // The colour is part of the pixmap, so a style sheet cannot change it and each theme needs a
    // new one.
    symbol_->setPixmap(symbolPixmap(QStringLiteral("terminal"), symbolSize, palette.textFaint, devicePixelRatioF()));
    // The selectors must match the object names set in the constructor.
    setStyleSheet(QStringLiteral("QWidget#emptyDetail { background: %1; } QLabel#emptyDetailText { color: %2; }")
                      .arg(cssColor(palette.terminalBackground), cssColor(palette.textMuted)));
}

}  // namespace orrindel
