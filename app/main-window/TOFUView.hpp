#pragma once

#include <app/connecting/HostKeyPromptBridge.hpp>

#include <QDialog>

#include <functional>

class QLineEdit;
class QPushButton;

namespace orrindel {

class ThemeManager;

// The trust sheet: a host-key question of the trust bridge, for a host
// never seen or for a host whose key changed. Its buttons answer the
// question through `respond` and never close the sheet: it goes when the
// question is no longer pending. It cannot be dismissed otherwise: Escape
// and the window's close answer "Cancel" for a host never seen and do
// nothing for a changed key.
class TOFUView final : public QDialog {
    Q_OBJECT
public:
    static constexpr int width = 460;

    TOFUView(HostKeyRequest request, std::function<void(bool trust)> respond, ThemeManager& theme,
             QWidget* parent = nullptr);

    const HostKeyRequest& request() const noexcept { return request_; }
    // The changed-key confirmation field; null for a host never seen.
    QLineEdit* confirmationField() const noexcept { return typed_; }
    // "Trust and connect" or "Replace key".
    QPushButton* trustButton() const noexcept { return trust_; }
    // "Cancel" or "Disconnect".
    QPushButton* rejectButton() const noexcept { return reject_; }

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void answer(bool trust);

    const HostKeyRequest request_;
    const std::function<void(bool)> respond_;
    QLineEdit* typed_ = nullptr;
    QPushButton* trust_ = nullptr;
    QPushButton* reject_ = nullptr;
};

}  // namespace orrindel
