/*
 * Builds the host-key sheet in one of two shapes, chosen once in the constructor by
 * isChangedKey(). A new host gets its fingerprint and an accept button that Return presses; a
 * changed key gets a warning, the old and new fingerprints, and a button that stays disabled until
 * the hostname is typed. Both buttons, and a dismissal of the first shape, end in answer(), which
 * hands the decision to the callback and does not hide the sheet itself. FingerprintBox draws the
 * keys and works out its own height from its width.
 */
#include <app/main-window/TOFUView.hpp>

#include <app/platform/Icons.hpp>
#include <app/ui/Palette.hpp>
#include <app/ui/ThemeManager.hpp>
#include <app/ui/ThemeStyle.hpp>
#include <app/ui/ThemedWidgets.hpp>

#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace orrindel {

namespace {

constexpr int spacing = 14;
constexpr int headerGap = 10;
constexpr int symbolSize = 28;
constexpr int boxPadding = 10;
constexpr qreal boxRadius = 8;

// A fingerprint on a rounded field-coloured box, in the monospaced callout
// font, struck through for a key no longer presented. Colours are read from
// the current theme at each paint.
class FingerprintBox final : public QWidget {
public:
    // The tone is a pointer to a Palette member, not a colour, so the box keeps no colour that a
    // theme change could outdate.
    FingerprintBox(const QString& text, QColor Palette::*tone, bool struck, ThemeManager& theme)
        : text_(text), tone_(tone), theme_(theme) {
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(14);
        mono.setStrikeOut(struck);
        setFont(mono);
        setAccessibleName(text);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        connect(&theme_, &ThemeManager::currentChanged, this, qOverload<>(&QWidget::update));
    }

    QString text() const { return text_; }
    // A fingerprint wider than the sheet breaks onto a second line rather
    // than losing characters.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return textRect(width).height() + 2 * boxPadding; }
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text_) + 2 * boxPadding, metrics.height() + 2 * boxPadding};
    }
    // The zero width lets the layout squeeze the box below the fingerprint's length, which is what
    // makes it wrap.
    QSize minimumSizeHint() const override { return {0, QFontMetrics(font()).height() + 2 * boxPadding}; }

protected:
    // A dialog's layout does not ask for the height at a width: the box
    // asks for it itself once it knows its width.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // Height depends on width alone, so when the raised minimum causes another resize the
        // value already matches and the cycle ends.
        const int height = heightForWidth(width());
        if (minimumHeight() != height) setMinimumHeight(height);
    }

    void paintEvent(QPaintEvent*) override {
        const Palette& palette = theme_.palette();
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), boxRadius, boxRadius);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(shape, palette.fieldBackground);
        painter.setPen(palette.*tone_);
        // Padding and wrap flag match textRect(), so the lines drawn are the lines the height was
        // measured for.
        painter.drawText(rect().adjusted(boxPadding, boxPadding, -boxPadding, -boxPadding),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWrapAnywhere, text_);
    }

private:
    QRect textRect(int width) const {
        // The 10000 is only headroom, as the result is the area the text really fills. A box 300
        // wide wraps at 280, and the lower bound of 1 keeps the wrap width positive when the box
        // is no wider than its padding.
        return QFontMetrics(font()).boundingRect(QRect(0, 0, std::max(1, width - 2 * boxPadding), 10000),
                                                 Qt::AlignLeft | Qt::TextWrapAnywhere, text_);
    }

    QString text_;
    QColor Palette::*tone_;
    ThemeManager& theme_;
};

}  // namespace

TOFUView::TOFUView(HostKeyRequest request, std::function<void(bool)> respond, ThemeManager& theme, QWidget* parent)
    : QDialog(parent), request_(std::move(request)), respond_(std::move(respond)) {
    setObjectName(QStringLiteral("trustSheet"));
    setProperty("surface", QStringLiteral("window"));
    QVBoxLayout* column = sheetColumn(*this, width, spacing);
    const bool changed = request_.isChangedKey();
    const QString hostname = QString::fromStdString(request_.hostname);

    auto* header = new QHBoxLayout;
    header->setSpacing(headerGap);
    auto* symbol = new QLabel;
    symbol->setObjectName(QStringLiteral("trustSymbol"));
    header->addWidget(symbol);
    header->addWidget(styledLabel(changed ? QStringLiteral("Host key changed") : QStringLiteral("Unknown host"),
                                  QStringLiteral("primary"), QStringLiteral("title3")));
    header->addStretch(1);
    column->addLayout(header);
    column->addWidget(styledLabel(hostname + QStringLiteral(" \u00b7 ") + QString::fromStdString(request_.keyType),
                                  QStringLiteral("secondary"), QStringLiteral("callout")));

    const QString fingerprint = QString::fromStdString(request_.fingerprint);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    if (!changed) {
        column->addWidget(new FingerprintBox(fingerprint, &Palette::teal, false, theme));
        reject_ = styledButton(QStringLiteral("Cancel"), QStringLiteral("bordered"));
        trust_ = styledButton(QStringLiteral("Trust and connect"), QStringLiteral("prominent"));
        trust_->setDefault(true);
    } else {
        QLabel* warning = styledLabel(QStringLiteral("The server's key is different from the one you trusted. This can "
                                                     "mean a reinstall \u2014 or someone intercepting the connection."),
                                      QStringLiteral("danger"), QStringLiteral("footnote"));
        warning->setWordWrap(true);
        column->addWidget(warning);
        // The dereference relies on a changed-key request carrying its previous fingerprint; a new
        // host's request never reaches this branch.
        auto* previous =
            new FingerprintBox(QString::fromStdString(*request_.previousFingerprint), &Palette::teal, true, theme);
        previous->setObjectName(QStringLiteral("previousFingerprint"));
        column->addWidget(previous);
        column->addWidget(new FingerprintBox(fingerprint, &Palette::dangerText, false, theme));
        typed_ = new QLineEdit;
        typed_->setObjectName(QStringLiteral("confirmationField"));
        typed_->setFrame(false);
        column->addWidget(new LabeledField(
            QStringLiteral("Type \u201c") + hostname + QStringLiteral("\u201d to replace the key"), typed_, theme));
        reject_ = styledButton(QStringLiteral("Disconnect"), QStringLiteral("bordered"));
        // Return means Disconnect here, even once the typed name matches, so replacing the key
        // takes a press on its own button.
        reject_->setDefault(true);
        trust_ = styledButton(QStringLiteral("Replace key"), QStringLiteral("bordered"));
        trust_->setProperty("role", QStringLiteral("destructive"));
        // The field starts empty and sends no textChanged for that, so the disabled state has to
        // be set by hand.
        trust_->setEnabled(false);
        // Plain equality: letter case counts and blanks are not trimmed.
        connect(typed_, &QLineEdit::textChanged, trust_,
                [this, hostname](const QString& text) { trust_->setEnabled(text == hostname); });
    }
    // An auto-default button becomes the default when it gains focus; with that switched off,
    // Return stays with the button chosen above.
    reject_->setAutoDefault(false);
    trust_->setAutoDefault(false);
    connect(reject_, &QPushButton::clicked, this, [this] { answer(false); });
    connect(trust_, &QPushButton::clicked, this, [this] { answer(true); });
    buttons->addWidget(reject_);
    buttons->addWidget(trust_);
    column->addLayout(buttons);

    const auto paint = [&theme, symbol, changed] {
        const Palette& palette = theme.palette();
        symbol->setPixmap(symbolPixmap(changed ? QStringLiteral("exclamationmark.shield.fill")
                                               : QStringLiteral("shield.lefthalf.filled"),
                                       symbolSize, changed ? palette.dangerText : palette.reconnecting,
                                       symbol->devicePixelRatioF()));
    };
    // The signal reports changes only, so the first pixmap is drawn by hand.
    paint();
    // With symbol as the context the connection ends with the label, so the lambda never touches a
    // deleted one.
    connect(&theme, &ThemeManager::currentChanged, symbol, paint);

    if (typed_) {
        setTabOrder(typed_, reject_);
        setTabOrder(reject_, trust_);
        typed_->setFocus();
    } else {
        setTabOrder(reject_, trust_);
        trust_->setFocus();
    }
}

void TOFUView::answer(bool trust) {
    // Calling an empty std::function throws, so a sheet built without a callback ignores its
    // buttons.
    if (respond_) respond_(trust);
}

// QDialog routes Escape here. The base version is not called, since it would hide the sheet while
// the question is still open.
void TOFUView::reject() {
    // Only the host never seen has a cancelling button.
    if (!request_.isChangedKey()) answer(false);
}

void TOFUView::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps the window on screen; the close request is then treated like
    // Escape.
    event->ignore();
    reject();
}

}  // namespace orrindel
