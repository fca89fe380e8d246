#pragma once

#include <QUrl>
#include <QVariant>
#include <QWidget>

namespace orrindel {

// "Version <short> (<build>)"; a value that is missing or not text counts as
// "1.0" and "1".
QString aboutVersionText(const QVariant& shortVersion, const QVariant& buildNumber);

// The version line of this build.
QString buildVersionText();

// The about box: icon (when the application has one), name, version,
// copyright and the two links.
class AboutView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int fixedWidth = 460;
    static constexpr int margin = 22;
    static const QUrl websiteURL;
    static const QUrl helpURL;

    explicit AboutView(QWidget* parent = nullptr);
};

}  // namespace orrindel
