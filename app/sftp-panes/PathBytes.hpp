#pragma once

#include <QString>

#include <memory>
#include <string>
#include <string_view>

class QMimeData;

// A path is bytes: a name on a server or on this disk need not be UTF-8, and
// only its own bytes reach the file again. Text made from it for showing has
// U+FFFD where bytes are not UTF-8, so every way a path travels through Qt
// keeps its bytes beside or instead of that text.
namespace orrindel {

// Tells paths apart byte for byte, for matching only, never for showing:
// text made for showing turns every byte that is not UTF-8 into the same
// U+FFFD and would make two names one.
QString pathKey(std::string_view path);

// A drag of one entry: its full path as the plain text, carrying the path's
// bytes as they are; a reader that asks for text gets the shown form.
std::unique_ptr<QMimeData> pathDragData(const std::string& path);

// The path a drop carries: the bytes of its plain text as they came.
std::string droppedPath(const QMimeData& data);

}  // namespace orrindel
