/*
 * Asks one question about a file name that is taken and hands the answer to a callback. Buttons
 * and letter keys meet in choose, which lets the first answer through and ignores later ones.
 * Until then the dialog takes the activation back when its parent window receives it.
 */
#include <app/sftp-tab/ConflictPromptView.hpp>

#include <app/ui/ThemeManager.hpp>
#include <app/ui/ThemedWidgets.hpp>

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace orrindel {

ConflictPromptView::ConflictPromptView(const QString& fileName, Choice onChoice, ThemeManager& theme, QWidget* parent)
    : QDialog(parent), onChoice_(std::move(onChoice)) {
    setObjectName(QStringLiteral("conflictPrompt"));
    // The customize hint makes the window system honour the title and close button flags one by
    // one; the close button is then taken out.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) & ~Qt::WindowCloseButtonHint);
    QVBoxLayout* column = sheetColumn(*this, 420, 14);
    auto* title = styledLabel(QStringLiteral("“") + fileName + QStringLiteral("” already exists"),
                              QStringLiteral("primary"), {}, this);
    QFont headline = title->font();
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    title->setWordWrap(true);
    column->addWidget(title);
    column->addWidget(styledLabel(QStringLiteral("Choose what to do with the incoming file."), QStringLiteral("muted"),
                                  QStringLiteral("callout"), this));
    applyAll_ = new QCheckBox(QStringLiteral("Apply to all remaining in this batch"), this);
    column->addWidget(applyAll_);
    auto* row = new QHBoxLayout;
    skip_ = styledButton(QStringLiteral("Skip"), QStringLiteral("bordered"), this);
    keepBoth_ = styledButton(QStringLiteral("Keep Both"), QStringLiteral("bordered"), this);
    overwrite_ = styledButton(QStringLiteral("Overwrite"), QStringLiteral("prominent"), this);
    // Buttons in a dialog take Return while they have the focus unless this is off. With it off,
    // Return means Overwrite even when the focus is on Skip.
    skip_->setAutoDefault(false);
    keepBoth_->setAutoDefault(false);
    overwrite_->setDefault(true);
    row->addWidget(skip_);
    row->addWidget(keepBoth_);
    row->addStretch(1);
    row->addWidget(overwrite_);
    column->addLayout(row);
    connect(skip_, &QPushButton::clicked, this, [this] { choose(ConflictPolicy::skip); });
    connect(keepBoth_, &QPushButton::clicked, this, [this] { choose(ConflictPolicy::keepBoth); });
    connect(overwrite_, &QPushButton::clicked, this, [this] { choose(ConflictPolicy::overwrite); });
    setTabOrder(applyAll_, skip_);
    setTabOrder(skip_, keepBoth_);
    setTabOrder(keepBoth_, overwrite_);
    // From here Space toggles the box and Return still reaches the default button.
    applyAll_->setFocus();
    (void)theme;
    // A click on the window below (a pane, a transfer row) makes that window
    // active on some window systems although it takes no input while the
    // question is open: the activation comes back here, with the keys.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focused) {
        if (!focused || !isVisible() || answered_ || !parentWidget()) return;
        if (focused != parentWidget()->window()->windowHandle()) return;
        // Runs after the current activation has been dealt with. An answer can come in between, so
        // the state is checked again.
        QTimer::singleShot(0, this, [this] {
            if (!isVisible() || answered_) return;
            raise();
            activateWindow();
        });
    });
}

void ConflictPromptView::keyPressEvent(QKeyEvent* event) {
    // Letters with Shift, Control or similar go on to the dialog's own handling.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        switch (event->key()) {
        case Qt::Key_S: choose(ConflictPolicy::skip); return;
        case Qt::Key_K: choose(ConflictPolicy::keepBoth); return;
        // Swallowed here, before QDialog turns it into a reject.
        case Qt::Key_Escape: event->accept(); return;
        default: break;
        }
    }
    QDialog::keyPressEvent(event);
}

void ConflictPromptView::choose(ConflictPolicy policy) {
    if (answered_) return;
    // Set before the dialog hides, because hiding moves the activation to the parent window and
    // the handler above would otherwise try to raise this dialog again.
    answered_ = true;
    const bool all = applyAll_->isChecked();
    accept();
    // The dialog is already hidden here, so a callback that leads to the next question does not
    // meet this one on screen.
    if (onChoice_) onChoice_(policy, all);
}

}  // namespace orrindel
