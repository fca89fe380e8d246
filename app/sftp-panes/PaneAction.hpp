#pragma once

namespace orrindel {

// What a pane is asked to do with its selection or folder, from a context
// menu, a shortcut or the function row; the pane column carries it out.
// (`delete_`: `delete` is a keyword.)
enum class PaneAction { copy, move, delete_, newFolder, reset, view, edit };

}  // namespace orrindel
