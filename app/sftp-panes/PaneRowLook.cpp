/*
 * Turns one list row and the pane's state into the texts, symbol and colours to draw, without
 * changing the pane. paneRowLook picks the fields by row kind and calls the text helpers for
 * entries; fields that a kind does not use keep their defaults.
 */
#include <app/sftp-panes/PaneRowLook.hpp>

#include <app/sftp-panes/ModifiedText.hpp>
#include <app/sftp-panes/PaneModel.hpp>

#include <file-transfer/ByteCountFormat.hpp>
#include <file-transfer/PathText.hpp>

namespace orrindel {

namespace {

const QString emDash = QStringLiteral("\u2014");

// Takes the colour by value, so the palette's own colour keeps its opacity.
QColor withOpacity(QColor color, qreal opacity) {
    color.setAlphaF(opacity);
    return color;
}

}  // namespace

QString extensionText(const FileEntry& entry) {
    // A dot in a folder's name does not start an extension.
    if (entry.isDirectory) return {};
    const std::string_view extension = pathExtension(entry.name);
    // The length is passed explicitly because a string_view need not end in a null character.
    return QString::fromUtf8(extension.data(), static_cast<qsizetype>(extension.size())).toLower();
}

QString sizeText(const FileEntry& entry) {
    if (entry.isDirectory) return emDash;
    return QString::fromStdString(formatByteCount(entry.size));
}

PaneRowLook paneRowLook(const PaneListRows::Row& row, const PaneModel& pane, bool isActive, const Palette& palette) {
    PaneRowLook look;
    look.kind = row.kind;
    const auto cursorOn = [&](const std::string& identity) {
        // An unset cursor path compares unequal to any identity, so no row is outlined then.
        return isActive && pane.provider() && pane.cursorPath() == identity;
    };
    switch (row.kind) {
    case PaneListRows::Kind::emptyState:
        // When no row is shown although the listing has entries, hidden names account for all of
        // them.
        look.onlyHidden = !pane.entries().empty();
        look.detailColor = palette.textFaint;
        break;
    case PaneListRows::Kind::parent:
        look.symbol = QStringLiteral("arrow.turn.up.left");
        look.symbolColor = palette.accentLight;
        look.name = QStringLiteral("..");
        look.nameColor = palette.textPrimary;
        look.outlined = cursorOn("..");
        break;
    case PaneListRows::Kind::entry: {
        // A row of this kind must carry an entry, as the pointer is not checked.
        const FileEntry& entry = *row.entry;
        look.underRename = pane.renamingPath() == entry.path;
        // A row being renamed counts as not selected, so it takes the plain colours below even if
        // its path is in the selection.
        look.selected = !look.underRename && pane.selection().count(entry.path) > 0;
        look.symbol = entry.isDirectory ? QStringLiteral("folder") : QStringLiteral("doc");
        look.name = QString::fromStdString(entry.name);
        look.extension = extensionText(entry);
        look.size = sizeText(entry);
        look.modified = modifiedText(entry);
        if (look.selected) {
            look.symbolColor = palette.selectionText;
            look.nameColor = palette.selectionText;
            // Secondary texts fade the selection's text colour, since the muted palette colours
            // are meant for unselected rows.
            look.extensionColor = withOpacity(palette.selectionText, 0.8);
            look.detailColor = withOpacity(palette.selectionText, 0.75);
            look.background = palette.selectionBackground;
        } else {
            look.symbolColor = entry.isDirectory ? palette.accentLight : palette.textFaint;
            look.nameColor = palette.textPrimary;
            look.extensionColor = palette.textMuted;
            look.detailColor = palette.textFaint;
        }
        // Independent of selection, so a row can be both highlighted and outlined.
        look.outlined = cursorOn(entry.path);
        break;
    }
    }
    return look;
}

}  // namespace orrindel
