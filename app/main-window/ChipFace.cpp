/*
 * Shortens a title at grapheme boundaries, so that no cut falls inside a visible character.
 */
#include <app/main-window/ChipFace.hpp>

#include <QTextBoundaryFinder>

namespace orrindel {

QString compactChipText(const QString& title) {
    constexpr int characters = 3;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, title);
    qsizetype end = 0;
    for (int taken = 0; taken < characters; ++taken) {
        const qsizetype next = graphemes.toNextBoundary();
        // toNextBoundary() returns -1 past the end, so shorter titles come back whole.
        if (next < 0) break;
        end = next;
    }
    return title.left(end);
}

}  // namespace orrindel
